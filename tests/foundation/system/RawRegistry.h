// HKEY_LOCAL_MACHINE through the system's own calls, to check the registry classes against.
#pragma once

#include "tests/support/Test.h"

#include <memory>

namespace vaq::test {

using RawKey = std::unique_ptr<HKEY__, decltype([](HKEY key) { RegCloseKey(key); })>;

inline RawKey OpenRawKey(const std::wstring& path, REGSAM view)
{
    HKEY key = nullptr;
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS | view, &key);
    return RawKey(key);
}

inline LSTATUS CreateRawKey(const std::wstring& path, REGSAM view)
{
    HKEY key = nullptr;
    const LSTATUS error =
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr);
    const RawKey owner(key);
    return error;
}

// A key under Software that belongs to one test, in both views.
class CScratchKey
{
public:
    ~CScratchKey()
    {
        for (const REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
            RegDeleteTreeW(OpenRawKey(L"Software", view).get(), m_name.c_str());
        }
    }

    std::wstring PathOf(const std::wstring& subKey = {}) const
    {
        return L"Software\\" + m_name + (subKey.empty() ? L"" : L"\\" + subKey);
    }

private:
    std::wstring m_name = L"VAQ-scratch-" + std::wstring(PathFindFileNameW(GetSandbox().c_str()));
};

} // namespace vaq::test
