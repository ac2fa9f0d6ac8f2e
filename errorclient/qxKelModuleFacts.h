// What a report says about a loaded module. These may throw what allocation throws.
#pragma once

#include "foundation/system/qxDynamicLibrary.h"
#include "platform/qxString.h"

namespace vaq {

struct ModuleFacts
{
    bool IsVendors() const { return company.Contains(L"Quorvane"); }

    // Without a module, the address itself.
    ULONGLONG OffsetOf(const void* address) const
    {
        return reinterpret_cast<ULONG_PTR>(address) - reinterpret_cast<ULONG_PTR>(handle);
    }

    HMODULE handle = nullptr;
    CStringW path;
    CStringW name; // Without folder and extension.
    CStringW version;
    CStringW company;
};

// Fill the handle, the path and the name, or nothing. E_INVALIDARG when no module holds the address, or when the
// module's name cannot be read: it may have been unloaded meanwhile.
HRESULT GetModuleFromAddress(const void* address, ModuleFacts& module);
HRESULT GetModulePathAndName(HMODULE handle, ModuleFacts& module);

// Fills the version and the company from the file at the module's path, if it has a version resource.
void GetModuleVersionInfo(ModuleFacts& module);

HRESULT GetLinkTimestamp(HMODULE module, DWORD& timestamp);

// `seconds` count from 1970, and are signed.
HRESULT TimeToSystemTime(DWORD seconds, SYSTEMTIME& time);

// The CRC-32 of a module's name and an offset in it. To go on over a further place, pass the result so far as `crc`.
DWORD HashCodeLocation(const CStringW& moduleName, ULONGLONG offset, DWORD crc = 0);

// The entry point of DbgHelp that finds a directory of an image. It stays null when the library lacks it.
class CImageDirectoryImports : public CDynamicLibrary
{
public:
    bool Load();

    decltype(&::ImageDirectoryEntryToDataEx) ImageDirectoryEntryToDataEx = nullptr;
};

} // namespace vaq
