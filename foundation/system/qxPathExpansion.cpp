#include "foundation/system/qxPathExpansion.h"

#include "foundation/base/qxResultMapping.h"
#include "foundation/base/qxStringConvert.h"
#include "foundation/system/qxKnownFolders.h"
#include "foundation/system/qxSilo.h"
#include "foundation/system/qxSynchronize.h"

#include <set>

namespace vaq {
namespace {

constexpr size_t kShortestToken = 3;
constexpr size_t kMaxVendorFolderLength = 49;

// The key is opened under the lock, and only read once the flag is set.
CCriticalSection g_pathExpansionLock;
std::atomic<bool> g_pathExpansionMapOpened;
CRegistry g_pathExpansionMapKey;

bool OpenPathExpansionMap()
{
    if (!g_pathExpansionMapOpened) {
        const CScopedLock lock(g_pathExpansionLock);
        if (!g_pathExpansionMapOpened) {
            if (const DWORD error = OpenSiloKey(g_pathExpansionMapKey, kPathExpansionMapKey, KEY_READ)) {
                TRACE_ERROR("The path-expansion map did not open", error);
                return false;
            }
            g_pathExpansionMapOpened = true;
        }
    }
    return true;
}

// A lack of memory must not read as a missing value, for which another folder would stand in.
bool ReadMapText(const CRegistry& key, const wchar_t* name, CStringW& value)
{
    const DWORD error = key.QueryString(name, value);
    if (error == ERROR_OUTOFMEMORY) {
        throw std::bad_alloc();
    }
    return error == ERROR_SUCCESS;
}

HRESULT ReadWindowsCurrentVersionValue(const wchar_t* name, CStringW& out)
{
    constexpr wchar_t kKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    CRegistry key;
    RETURN_UNLESS(key.Open(HKEY_LOCAL_MACHINE, kKey, KEY_READ | KEY_WOW64_64KEY) && key.GetString(name, out), E_FAIL);
    return S_OK;
}

// A path that began with two backslashes keeps them.
void CollapseBackslashes(CStringW& path)
{
    const bool beganWithPair = path.GetView().starts_with(L"\\\\");
    while (path.Replace(L"\\\\", L"\\") != 0) {
    }
    if (beganWithPair) {
        path = CStringW(L"\\") + path;
    }
}

// One call of ExpandPath.
class CPathExpansion
{
public:
    bool ExpandTokens(const CStringW& text, CStringW& out);

private:
    bool ReplaceTokens(CStringW& work);
    bool LookupKnownFolder(const wchar_t* name, CStringW& value) const;
    bool GetSiloDataFolder(int csidl, CStringW& out) const;
    static bool LookupMapValue(const wchar_t* name, CStringW& value);

    std::set<CStringW> m_resolvedNames; // Ends a cycle among the map's values.
    bool m_forSiloDataFolder = false;   // Ends one that leads through the name of a silo data folder.
};

bool CPathExpansion::ExpandTokens(const CStringW& text, CStringW& out)
{
    out = text;
    if (text.GetLength() < kShortestToken) {
        return true;
    }
    CStringW work = text;
    const bool resolved = ReplaceTokens(work);
    if (resolved) {
        out = std::move(work);
    } else {
        TRACE_ERROR("The text did not expand", text);
    }
    CollapseBackslashes(out);
    return resolved;
}

bool CPathExpansion::ReplaceTokens(CStringW& work)
{
    constexpr size_t kNone = std::wstring_view::npos;
    for (size_t open = work.GetView().find(L'%'); open != kNone; open = work.GetView().find(L'%')) {
        const size_t close = work.GetView().find(L'%', open + 1);
        RETURN_UNLESS(close != kNone && close != open + 1, false);

        const CStringW token(work.GetView().substr(open, close - open + 1));
        CStringW name(token.GetView().substr(1, token.GetLength() - 2));
        name.MakeLower();
        CStringW value;
        RETURN_UNLESS(LookupMapValue(name, value) || LookupKnownFolder(name, value), false);
        RETURN_UNLESS(m_resolvedNames.insert(name).second, false);
        work.Replace(token, value);
    }
    return true;
}

// A token is a value of the map key, or a subkey with the value "Path64".
bool CPathExpansion::LookupMapValue(const wchar_t* name, CStringW& value)
{
    if (ReadMapText(g_pathExpansionMapKey, name, value)) {
        return true;
    }
    CRegistry tokenKey;
    return tokenKey.Open(g_pathExpansionMapKey.GetKey(), name, KEY_READ | GetSiloRegistryView()) &&
           ReadMapText(tokenKey, L"Path64", value);
}

bool CPathExpansion::LookupKnownFolder(const wchar_t* name, CStringW& value) const
{
    const std::optional<DWORD> folder = FindKnownFolder(name);
    if (!folder) {
        return false;
    }
    switch (*folder) {
    case COMMON_SILO_DATA:
        return GetSiloDataFolder(CSIDL_COMMON_APPDATA, value);
    case LOCAL_SILO_DATA:
        return GetSiloDataFolder(CSIDL_LOCAL_APPDATA, value);
    case CSIDL_PROGRAM_FILESX64:
        return SUCCEEDED(ReadWindowsCurrentVersionValue(L"ProgramFilesDir", value));
    case CSIDL_PROGRAM_FILES_COMMONX64:
        return SUCCEEDED(ReadWindowsCurrentVersionValue(L"CommonFilesDir", value));
    default:
        wchar_t path[MAX_PATH];
        RETURN_UNLESS(
            SUCCEEDED(SHGetFolderPathW(nullptr, static_cast<int>(*folder), nullptr, SHGFP_TYPE_DEFAULT, path)), false);
        value = path;
        return true;
    }
}

// The shell folder, the vendor's folder in it, and the silo's folder in that.
bool CPathExpansion::GetSiloDataFolder(int csidl, CStringW& out) const
{
    RETURN_UNLESS(!m_forSiloDataFolder, false);
    CPathExpansion nested;
    nested.m_forSiloDataFolder = true;
    CStringW vendor;
    if (!nested.ExpandTokens(L"%APPDATAEXTENSION%", vendor)) {
        vendor = L"Quorvane";
    }
    vendor = CStringW(vendor.GetView().substr(0, kMaxVendorFolderLength));

    wchar_t path[MAX_PATH + 1];
    RETURN_UNLESS(SHGetSpecialFolderPathW(nullptr, path, csidl, /*fCreate=*/FALSE) && PathAppendW(path, vendor) &&
                      PathAppendW(path, GetSiloId()),
                  false);
    out = path;
    return true;
}

} // namespace

bool ExpandPath(const wchar_t* text, CStringW& out)
{
    RETURN_UNLESS(text, false);
    return OpenPathExpansionMap() && Guard(false, [&] { return CPathExpansion().ExpandTokens(text, out); });
}

bool ExpandPathToBuffer(const wchar_t* text, wchar_t* buffer, size_t& size)
{
    CStringW path;
    return ExpandPath(text, path) && StringConvert::CopyToBufferW(path, buffer, size);
}

bool GetLibraryRootDirectory(wchar_t* buffer, size_t& size)
{
    return ExpandPathToBuffer(L"%QXROOTX64%", buffer, size);
}

} // namespace vaq
