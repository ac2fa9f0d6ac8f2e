#include "foundation/system/qxDynamicLibrary.h"

#include "foundation/base/qxResultMapping.h"
#include "foundation/base/qxStringConvert.h"
#include "foundation/system/qxSplitPath.h"

#include <utility>

namespace vaq {

bool CDynamicLibrary::Load(const wchar_t* path)
{
    Free();
    return Hold(LoadLibraryW(path), path);
}

bool CDynamicLibrary::LoadEx(const wchar_t* path)
{
    Free();
    return Hold(LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH), path);
}

bool CDynamicLibrary::LoadFromSystemDirectory(const wchar_t* fileName)
{
    Free();
    CStringW path;
    RETURN_UNLESS(GetSystemDirectoryPath(path) && StringConvert::AppendPath(path, fileName), false);
    return LoadEx(path);
}

void* CDynamicLibrary::GetProcAddress(const char* name) const
{
    void* address = FindExport<void*>(m_hModule, name);
    if (!address) {
        TRACE_ERROR("No such export", name);
    }
    return address;
}

void CDynamicLibrary::Attach(HMODULE module)
{
    if (const HMODULE previous = std::exchange(m_hModule, module)) {
        FreeLibrary(previous);
    }
}

HMODULE CDynamicLibrary::Detach()
{
    return std::exchange(m_hModule, nullptr);
}

bool CDynamicLibrary::Hold(HMODULE module, const wchar_t* path)
{
    if (!module) {
        TRACE_ERROR("The library did not load", path, GetLastError());
    }
    m_hModule = module;
    return IsLoaded();
}

} // namespace vaq
