#pragma once

#include "platform/qxNonCopyable.h"
#include "platform/qxString.h"

namespace vaq {

// Owns one open registry key, and remembers the view that it was opened in and the last operation's Win32 error.
// A failed Open or Create leaves it closed.
class CRegistry : CNonCopyable
{
public:
    CRegistry() = default;
    CRegistry(HKEY key, REGSAM access) : m_hKey(key), m_view(KeepViewFlags(access)) {}
    ~CRegistry() { Close(); }

    bool Open(HKEY parent, const wchar_t* subKey, REGSAM access, bool createIfMissing = false, DWORD options = 0);

    // With REG_OPTION_VOLATILE, a key that exists and is not volatile is deleted with all it holds, and made anew.
    bool Create(HKEY parent, const wchar_t* subKey, REGSAM access, DWORD options = 0);

    // Also answers false when the operation before it failed and no key is open.
    bool Close();

    // Deletes the subkey with everything below it. Null means this key itself.
    bool DeleteKey(const wchar_t* subKey);
    DWORD EnumKey(DWORD index, wchar_t* name, DWORD* nameLength);

    // A value of another type fails with ERROR_INVALID_DATA and leaves the output alone.
    bool GetDWORD(const wchar_t* name, DWORD* data);
    bool GetString(const wchar_t* name, CStringW& out);
    bool SetDWORD(const wchar_t* name, DWORD data);
    bool SetString(const wchar_t* name, const wchar_t* text);

    // GetString for a key that several threads read: answers the error, and remembers nothing.
    DWORD QueryString(const wchar_t* name, CStringW& out) const;

    bool IsOpen() const { return m_hKey != nullptr; }
    HKEY GetKey() const { return m_hKey; }
    HKEY* GetAddress() { return &m_hKey; }
    REGSAM GetView() const { return m_view; }
    DWORD GetLastError() const { return m_lastError; }

    static REGSAM KeepViewFlags(REGSAM access);

private:
    static DWORD DeleteKey(HKEY parent, const wchar_t* subKey, REGSAM view);
    static DWORD DeleteTree(HKEY parent, const wchar_t* subKey, REGSAM view);
    static DWORD DeleteKeyEx(HKEY parent, const wchar_t* subKey, REGSAM view);
    static DWORD RemoveUnlessVolatile(HKEY parent, const wchar_t* subKey, REGSAM view);

    bool Remember(DWORD error);
    bool Hold(DWORD error, HKEY key, REGSAM access);

    HKEY m_hKey = nullptr;
    REGSAM m_view = 0;
    DWORD m_lastError = ERROR_SUCCESS;
};

} // namespace vaq
