#include "foundation/component/qxKelModulePin.h"

#include "foundation/base/qxResultMapping.h"
#include "foundation/base/qxStringConvert.h"
#include "foundation/component/qxModulePath.h"
#include "foundation/system/qxAutoHandle.h"
#include "foundation/system/qxImportTables.h"
#include "foundation/system/qxSplitPath.h"

#include <algorithm>
#include <vector>

namespace vaq {
namespace {

using GetModuleHandleExFunction = decltype(&GetModuleHandleExW);

LibResult PinThroughKernel(GetModuleHandleExFunction getModuleHandleEx, const void* address, CDynamicLibrary& pin)
{
    constexpr DWORD kFlags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    const HMODULE program = GetModuleHandleW(nullptr);
    RETURN_UNLESS(program, LIB_E_FAIL);
    HMODULE module = nullptr;
    RETURN_UNLESS(getModuleHandleEx(kFlags, static_cast<const wchar_t*>(address), &module), LIB_E_INVALIDARG);
    if (module != GetThisModule() && module != program) {
        const CModulePath path(module);
        RETURN_UNLESS(!path.IsEmpty(), LIB_E_FAIL);
        pin.Load(path);
    }
    return LIB_S_OK;
}

// Modules may come and go between the two calls.
bool ListModules(const CPsapiImports& psapi, HANDLE process, std::vector<HMODULE>& modules)
{
    HMODULE first = nullptr;
    DWORD size = 0;
    RETURN_UNLESS(psapi.EnumProcessModules(process, &first, sizeof(HMODULE), &size), false);
    modules.resize(size / sizeof(HMODULE));
    RETURN_UNLESS(psapi.EnumProcessModules(process, modules.data(), size, &size), false);
    modules.resize(std::min(modules.size(), size / sizeof(HMODULE)));
    return true;
}

LibResult PinThroughPsapi(const void* address, CDynamicLibrary& pin)
{
    CPsapiImports psapi;
    RETURN_UNLESS(psapi.Load() && psapi.EnumProcessModules && psapi.GetModuleInformation, LIB_E_PATH_NOT_FOUND);
    const CAutoHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, GetCurrentProcessId()));
    std::vector<HMODULE> modules;
    RETURN_UNLESS(process.IsValid() && ListModules(psapi, process.Get(), modules), LIB_E_FAIL);

    for (const HMODULE module : modules) {
        MODULEINFO image = {};
        RETURN_UNLESS(psapi.GetModuleInformation(process.Get(), module, &image, sizeof image), LIB_E_FAIL);
        if (reinterpret_cast<ULONG_PTR>(address) - reinterpret_cast<ULONG_PTR>(image.lpBaseOfDll) < image.SizeOfImage) {
            const CModulePath path(module);
            RETURN_UNLESS(module == GetThisModule() || (!path.IsEmpty() && pin.Load(path)), LIB_E_FAIL);
            return LIB_S_OK;
        }
    }
    return LIB_E_INVALIDARG;
}

} // namespace

// The oldest systems lack GetModuleHandleExW.
LibResult PinModuleOf(const void* address, CDynamicLibrary& pin)
{
    CStringW path;
    RETURN_UNLESS(GetSystemDirectoryPath(path) && StringConvert::AppendPath(path, L"kernel32.dll"), LIB_E_FAIL);
    CDynamicLibrary kernel;
    if (GetModuleHandleExFunction function = nullptr;
        kernel.Load(path) && kernel.Bind("GetModuleHandleExW", function)) {
        return PinThroughKernel(function, address, pin);
    }
    return Guard(LIB_E_OUTOFMEMORY, [&] { return PinThroughPsapi(address, pin); });
}

} // namespace vaq
