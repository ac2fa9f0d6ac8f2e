#include "foundation/system/qxSilo.h"

#include "foundation/base/qxResultMapping.h"
#include "foundation/base/qxStringConvert.h"
#include "foundation/system/qxIsolationFile.h"
#include "foundation/system/qxSynchronize.h"

#include <algorithm>
#include <cwchar>

namespace vaq {
namespace {

constexpr wchar_t kIsolationFile[] = L"isolate.ini";
constexpr wchar_t kDefaultHive[] = L"Software\\Quorvane\\Isolation";
constexpr std::wstring_view kIdPattern = L"{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
constexpr DWORD kIdSize = 40;
constexpr DWORD kHiveSize = 100;

// The values are written under the lock, and never again once the flag is set.
CCriticalSection g_siloLock;
std::atomic<bool> g_siloInitialized;
CStringW g_siloId;
CStringW g_siloRegistryRoot;
REGSAM g_siloRegistryView;

bool FindIsolationFile(wchar_t (&file)[MAX_PATH + 1])
{
    wchar_t folder[MAX_PATH + 1] = {};
    if (GetModuleFileNameW(GetThisModule(), folder, MAX_PATH) == 0) {
        return false;
    }
    while (PathRemoveFileSpecW(folder) && !PathIsUNCServerW(folder)) {
        std::ranges::copy(folder, file);
        if (!PathAppendW(file, kIsolationFile)) {
            return false;
        }
        if (GetFileAttributesW(file) != INVALID_FILE_ATTRIBUTES) {
            return true;
        }
    }
    return false;
}

bool IsValidSiloId(std::wstring_view id)
{
    return std::ranges::equal(id, kIdPattern, [](wchar_t c, wchar_t expected) {
        return expected == L'x' ? std::wcschr(L"0123456789abcdefABCDEF", c) != nullptr : c == expected;
    });
}

// Only the value's first character counts.
REGSAM ReadRegistryView(const wchar_t* file)
{
    wchar_t native[2];
    ReadIsolationValue(L"Native64", L"0", native, std::size(native), file);
    return native[0] == L'1' ? 0 : KEY_WOW64_32KEY;
}

// The hive need not exist yet, nor be readable, but its name must be one that the registry accepts.
DWORD GetIsolationHive(wchar_t (&hive)[kHiveSize], const wchar_t* file)
{
    if (ReadIsolationValue(L"reghive", kDefaultHive, hive, kHiveSize, file) == kHiveSize - 1) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    CRegistry probe;
    probe.Open(HKEY_LOCAL_MACHINE, hive, KEY_READ | ReadRegistryView(file));
    const DWORD error = probe.GetLastError();
    const bool usable = error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND || error == ERROR_ACCESS_DENIED;
    return usable ? ERROR_SUCCESS : ERROR_INVALID_DATA;
}

bool ReadSilo()
{
    wchar_t file[MAX_PATH + 1];
    if (!FindIsolationFile(file)) {
        return false;
    }
    wchar_t id[kIdSize];
    wchar_t hive[kHiveSize];
    ReadIsolationValue(L"silo", L"", id, kIdSize, file);
    if (!IsValidSiloId(id) || GetIsolationHive(hive, file) != ERROR_SUCCESS) {
        return false;
    }
    g_siloId = id;
    g_siloRegistryRoot.Format(L"%s\\%s", hive, id);
    g_siloRegistryView = ReadRegistryView(file);
    return true;
}

bool InitSilo()
{
    if (!g_siloInitialized) {
        const CScopedLock lock(g_siloLock);
        if (!g_siloInitialized) {
            g_siloInitialized = Guard(false, ReadSilo);
        }
    }
    return g_siloInitialized;
}

DWORD GetSiloKeyPath(const wchar_t* subKey, CStringW& path)
{
    const wchar_t* root = GetSiloRegistryRoot();
    if (!root) {
        return ERROR_PATH_NOT_FOUND;
    }
    return StringConvert::AssignW(root, path) && StringConvert::AppendPath(path, subKey) ? ERROR_SUCCESS
                                                                                         : ERROR_OUTOFMEMORY;
}

} // namespace

const wchar_t* GetSiloId()
{
    RETURN_UNLESS(InitSilo(), nullptr);
    return g_siloId;
}

const wchar_t* GetSiloRegistryRoot()
{
    RETURN_UNLESS(InitSilo(), nullptr);
    return g_siloRegistryRoot;
}

REGSAM GetSiloRegistryView()
{
    RETURN_UNLESS(InitSilo(), 0);
    return g_siloRegistryView;
}

DWORD OpenSiloKey(CRegistry& key, const wchar_t* subKey, REGSAM access)
{
    CStringW path;
    if (const DWORD error = GetSiloKeyPath(subKey, path)) {
        return error;
    }
    key.Open(HKEY_LOCAL_MACHINE, path, access | GetSiloRegistryView());
    return key.GetLastError();
}

DWORD CreateSiloKey(CRegistry& key, const wchar_t* subKey, REGSAM access, DWORD options)
{
    CStringW path;
    if (const DWORD error = GetSiloKeyPath(subKey, path)) {
        return error;
    }
    key.Create(HKEY_LOCAL_MACHINE, path, access | GetSiloRegistryView(), options);
    return key.GetLastError();
}

} // namespace vaq
