/*
 * Turns a code address or module handle into the facts that a report holds, and into a hash that
 * does not depend on load addresses. GetModuleFromAddress finds the module's base and hands it to
 * GetModulePathAndName; GetModuleVersionInfo then needs the path found there. The link time, in
 * contrast, is read from the headers of the image in memory.
 */
#include "errorclient/qxKelModuleFacts.h"

#include "foundation/base/qxCrc32.h"
#include "foundation/base/qxResultMapping.h"
#include "foundation/system/qxVersionInfo.h"

#include <bit>
#include <cstdlib>

namespace vaq {
namespace {

constexpr LONGLONG kSecondsFrom1601To1970 = 11'644'473'600;
constexpr LONGLONG kFileTimeTicksPerSecond = 10'000'000;
constexpr DWORD kMaxModulePath = 32'768;

// E_INVALIDARG when the handle is no module, or no longer one.
HRESULT GetModulePath(HMODULE handle, CStringW& path)
{
    // A length equal to the buffer size means that the path was cut. A path of 300 characters
    // fails with 260 and fits with 520; the last attempt has 32,760.
    for (DWORD size = MAX_PATH; size < kMaxModulePath; size += MAX_PATH) {
        const DWORD length = GetModuleFileNameW(handle, path.GetBuffer(size), size);
        RETURN_UNLESS(length != 0, E_INVALIDARG);
        if (length < size) {
            path.ReleaseBuffer();
            return S_OK;
        }
    }
    return FailureFromLastError();
}

HRESULT GetFileBaseName(const CStringW& path, CStringW& name)
{
    // The name is part of the path, so a buffer for the whole path and its terminator is always
    // enough.
    const size_t size = path.GetLength() + 1;
    const errno_t error = _wsplitpath_s(path, nullptr, 0, nullptr, 0, name.GetBuffer(size), size, nullptr, 0);
    name.ReleaseBuffer();
    RETURN_UNLESS(error == 0, E_INVALIDARG);
    return S_OK;
}

} // namespace

HRESULT GetModuleFromAddress(const void* address, ModuleFacts& module)
{
    MEMORY_BASIC_INFORMATION region;
    RETURN_UNLESS(VirtualQuery(address, &region, sizeof region) == sizeof region, E_UNEXPECTED);
    void* base = nullptr;
    // Free memory has no allocation base, and memory that belongs to no image, such as generated
    // code, is turned down by RtlPcToFileHeader.
    RETURN_UNLESS(region.AllocationBase && RtlPcToFileHeader(region.AllocationBase, &base), E_INVALIDARG);
    return GetModulePathAndName(static_cast<HMODULE>(base), module);
}

HRESULT GetModulePathAndName(HMODULE handle, ModuleFacts& module)
{
    CStringW path;
    CStringW name;
    RETURN_IF_FAILED(GetModulePath(handle, path));
    RETURN_IF_FAILED(GetFileBaseName(path, name));
    // Nothing is assigned until both texts are known, so a failure leaves the caller's facts as
    // they were.
    module.handle = handle;
    module.path = std::move(path);
    module.name = std::move(name);
    return S_OK;
}

void GetModuleVersionInfo(ModuleFacts& module)
{
    if (CVersionInfo info; info.Load(module.path)) {
        const VS_FIXEDFILEINFO& fixed = info.GetFixedInfo();
        module.version.Format(L"%u.%u.%u.%u", HIWORD(fixed.dwFileVersionMS), LOWORD(fixed.dwFileVersionMS),
                              HIWORD(fixed.dwFileVersionLS), LOWORD(fixed.dwFileVersionLS));
        module.company = info.GetString(L"CompanyName");
    }
}

HRESULT GetLinkTimestamp(HMODULE module, DWORD& timestamp)
{
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    RETURN_UNLESS(dos && dos->e_magic == IMAGE_DOS_SIGNATURE, E_INVALIDARG);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(reinterpret_cast<const BYTE*>(dos) + dos->e_lfanew);
    RETURN_UNLESS(nt->Signature == IMAGE_NT_SIGNATURE, E_INVALIDARG);
    timestamp = nt->FileHeader.TimeDateStamp;
    return S_OK;
}

HRESULT TimeToSystemTime(DWORD seconds, SYSTEMTIME& time)
{
    // The cast to LONG makes 0xFFFFFFFF mean -1, the last second of 1969. The constant widens the
    // sum to 64 bits before the multiplication.
    const LONGLONG ticks = (static_cast<LONG>(seconds) + kSecondsFrom1601To1970) * kFileTimeTicksPerSecond;
    const auto fileTime = std::bit_cast<FILETIME>(ticks);
    RETURN_UNLESS(FileTimeToSystemTime(&fileTime, &time), FailureFromLastError());
    return S_OK;
}

DWORD HashCodeLocation(const CStringW& moduleName, ULONGLONG offset, DWORD crc)
{
    // The name goes in without its terminator, two bytes a character, followed by the eight bytes
    // of the offset.
    crc = Crc32(moduleName.GetString(), moduleName.GetLength() * sizeof(wchar_t), crc);
    return Crc32(&offset, sizeof offset, crc);
}

bool CImageDirectoryImports::Load()
{
    LoadFromSystemDirectory(L"DBGHELP.DLL");
    Bind("ImageDirectoryEntryToDataEx", ImageDirectoryEntryToDataEx);
    // A missing entry point does not count as failure here; callers must check the pointer.
    return IsLoaded();
}

} // namespace vaq
