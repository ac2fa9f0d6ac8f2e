#include "foundation/system/qxRegistry.h"

#include "foundation/base/qxExceptionInfo.h"
#include "foundation/system/qxDynamicLibrary.h"
#include "foundation/system/qxOsVersion.h"

#include <cwchar>
#include <utility>

namespace vaq {
namespace {

constexpr REGSAM kViewFlags = KEY_WOW64_64KEY | KEY_WOW64_32KEY;
constexpr wchar_t kVolatileProbe[] = L"__volatile_test";
constexpr DWORD kKeyNameSize = 256;

// The oldest systems lack RegDeleteKeyExW. Two first callers at worst look it up twice.
std::atomic<decltype(&RegDeleteKeyExW)> g_regDeleteKeyEx;
std::atomic<bool> g_regDeleteKeyExLookedUp;

bool IsText(DWORD type, DWORD size)
{
    return (type == REG_SZ || type == REG_EXPAND_SZ) && size % sizeof(wchar_t) == 0;
}

} // namespace

bool CRegistry::Open(HKEY parent, const wchar_t* subKey, REGSAM access, bool createIfMissing, DWORD options)
{
    Close();
    HKEY key = nullptr;
    const DWORD error = RegOpenKeyExW(parent, subKey, 0, access, &key);
    if (error != ERROR_SUCCESS && createIfMissing) {
        return Create(parent, subKey, access, options);
    }
    if (error == ERROR_FILE_NOT_FOUND) {
        TRACE_VERBOSE("No such key", subKey);
    } else if (error != ERROR_SUCCESS) {
        TRACE_ERROR("The key did not open", subKey, error);
    }
    return Hold(error, key, access);
}

bool CRegistry::Create(HKEY parent, const wchar_t* subKey, REGSAM access, DWORD options)
{
    if (!subKey) {
        TRACE_ERROR("No key name");
        return Remember(ERROR_INVALID_PARAMETER);
    }
    Close();
    DWORD error = ERROR_SUCCESS;
    if ((options & REG_OPTION_VOLATILE) != 0 && IsWindowsVersionOrLater(6, 0)) {
        error = RemoveUnlessVolatile(parent, subKey, KeepViewFlags(access));
    }
    HKEY key = nullptr;
    if (error == ERROR_SUCCESS) {
        error = RegCreateKeyExW(parent, subKey, 0, nullptr, options, access, nullptr, &key, nullptr);
    }
    if (error != ERROR_SUCCESS) {
        TRACE_ERROR("The key was not created", subKey, error);
    }
    return Hold(error, key, access);
}

bool CRegistry::Close()
{
    if (m_hKey) {
        m_lastError = RegCloseKey(std::exchange(m_hKey, nullptr));
    }
    m_view = 0;
    return m_lastError == ERROR_SUCCESS;
}

bool CRegistry::DeleteKey(const wchar_t* subKey)
{
    return Remember(DeleteKey(m_hKey, subKey ? subKey : L"", m_view));
}

DWORD CRegistry::EnumKey(DWORD index, wchar_t* name, DWORD* nameLength)
{
    m_lastError = RegEnumKeyExW(m_hKey, index, name, nameLength, nullptr, nullptr, nullptr, nullptr);
    return m_lastError;
}

bool CRegistry::GetDWORD(const wchar_t* name, DWORD* data)
{
    DWORD type = REG_NONE;
    DWORD value = 0;
    DWORD size = sizeof value;
    if (!Remember(RegQueryValueExW(m_hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size))) {
        return false;
    }
    if (type != REG_DWORD) {
        TRACE_ERROR("The value is no number", name, type);
        return Remember(ERROR_INVALID_DATA);
    }
    *data = value;
    return true;
}

bool CRegistry::GetString(const wchar_t* name, CStringW& out)
{
    return Remember(QueryString(name, out));
}

DWORD CRegistry::QueryString(const wchar_t* name, CStringW& out) const
{
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (const DWORD error = RegQueryValueExW(m_hKey, name, nullptr, &type, nullptr, &size)) {
        return error;
    }
    if (!IsText(type, size)) {
        TRACE_ERROR("The value is no text", name, type, size);
        return ERROR_INVALID_DATA;
    }
    return Guard(ERROR_OUTOFMEMORY, [&]() -> DWORD {
        CStringW text;
        auto* buffer = reinterpret_cast<BYTE*>(text.GetBuffer(size / sizeof(wchar_t)));
        const DWORD error = RegQueryValueExW(m_hKey, name, nullptr, nullptr, buffer, &size);
        text.ReleaseBuffer();
        if (error != ERROR_SUCCESS) {
            TRACE_ERROR("The text was not read", name, error);
            text.Empty();
        }
        out = std::move(text);
        return error;
    });
}

bool CRegistry::SetDWORD(const wchar_t* name, DWORD data)
{
    return Remember(RegSetValueExW(m_hKey, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data));
}

bool CRegistry::SetString(const wchar_t* name, const wchar_t* text)
{
    const wchar_t* stored = text ? text : L"";
    const auto size = static_cast<DWORD>((std::wcslen(stored) + 1) * sizeof(wchar_t));
    return Remember(RegSetValueExW(m_hKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(stored), size));
}

REGSAM CRegistry::KeepViewFlags(REGSAM access)
{
    if ((access & kViewFlags) == kViewFlags) {
        TRACE_ERROR("Both registry views were asked for", access);
    }
    return access & kViewFlags;
}

DWORD CRegistry::DeleteKey(HKEY parent, const wchar_t* subKey, REGSAM view)
{
    return IsWindowsXp() ? SHDeleteKeyW(parent, subKey) : DeleteTree(parent, subKey, view);
}

DWORD CRegistry::DeleteTree(HKEY parent, const wchar_t* subKey, REGSAM view)
{
    CRegistry key;
    if (const DWORD error = RegOpenKeyExW(parent, subKey, 0, KEY_READ | KEY_WRITE | view, key.GetAddress())) {
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            TRACE_ERROR("The key to delete did not open", subKey, error);
        }
        return error;
    }
    wchar_t child[kKeyNameSize];
    for (DWORD length = kKeyNameSize; key.EnumKey(0, child, &length) == ERROR_SUCCESS; length = kKeyNameSize) {
        if (const DWORD error = DeleteTree(key.m_hKey, child, view)) {
            return error;
        }
    }
    key.Close();
    return DeleteKeyEx(parent, subKey, view);
}

DWORD CRegistry::DeleteKeyEx(HKEY parent, const wchar_t* subKey, REGSAM view)
{
    if (!g_regDeleteKeyExLookedUp) {
        g_regDeleteKeyEx = FindExport<decltype(&RegDeleteKeyExW)>(GetModuleHandleW(L"Advapi32.dll"), "RegDeleteKeyExW");
        g_regDeleteKeyExLookedUp = true;
    }
    if (const auto deleteKey = g_regDeleteKeyEx.load()) {
        return deleteKey(parent, subKey, view, 0);
    }
    TRACE_ERROR("This system cannot delete in a view", GetOsVersion()->dwMajorVersion, GetOsVersion()->dwMinorVersion);
    return ERROR_NOT_SUPPORTED;
}

// No call tells whether a key is volatile, but a volatile key refuses a child that is not.
DWORD CRegistry::RemoveUnlessVolatile(HKEY parent, const wchar_t* subKey, REGSAM view)
{
    CRegistry existing;
    if (!existing.Open(parent, subKey, view | KEY_CREATE_SUB_KEY)) {
        return ERROR_SUCCESS;
    }
    CRegistry probe;
    const DWORD error =
        RegCreateKeyExW(existing.m_hKey, kVolatileProbe, 0, nullptr, 0, view, nullptr, probe.GetAddress(), nullptr);
    if (error != ERROR_SUCCESS) {
        return error == ERROR_CHILD_MUST_BE_VOLATILE ? ERROR_SUCCESS : error;
    }
    probe.Close();
    existing.Close();
    return DeleteKey(parent, subKey, view);
}

bool CRegistry::Remember(DWORD error)
{
    m_lastError = error;
    return error == ERROR_SUCCESS;
}

bool CRegistry::Hold(DWORD error, HKEY key, REGSAM access)
{
    if (error == ERROR_SUCCESS) {
        m_hKey = key;
        m_view = KeepViewFlags(access);
    }
    return Remember(error);
}

} // namespace vaq
