#include "foundation/component/qxKelObjectRepository.h"

#include "foundation/base/qxExceptionInfo.h"
#include "foundation/base/qxResultMapping.h"
#include "foundation/component/qxTrustedDllLoader.h"
#include "foundation/system/qxPathExpansion.h"
#include "foundation/system/qxSilo.h"
#include "platform/qxScopedValue.h"
#include "sdk/qxSettings.h"

namespace vaq {
namespace {

constexpr wchar_t kSettingsKey[] = L"Tarnwell\\OBJID";
constexpr wchar_t kRegistryKey[] = L"\\OBJID";
constexpr wchar_t kPathValue[] = L"InProc64";
constexpr DWORD kIdTextSize = 40;

struct Registration
{
    GUID objectId = {};
    CStringW path;
};

// CLSIDFromString would take any other text for the name of a COM class, and look it up.
bool ParseObjectId(const wchar_t* text, GUID& objectId)
{
    return *text == L'{' && SUCCEEDED(CLSIDFromString(text, &objectId));
}

bool ReadRegistration(ISettingsManager& manager, ISettingsKeyEnumerator& subKeys, DWORD index, Registration& entry)
{
    wchar_t name[kIdTextSize + 1] = {};
    DWORD size = kIdTextSize;
    RETURN_UNLESS(SUCCEEDED(subKeys.GetName(index, name, &size)) && ParseObjectId(name, entry.objectId), false);

    CRefPtr<ISettings> key;
    RETURN_UNLESS(SUCCEEDED(manager.GetSettings(FormatString(L"%s\\%s", kSettingsKey, name), key.Put())) && key, false);
    size = MAX_PATH;
    RETURN_UNLESS(SUCCEEDED(key->GetString(kPathValue, entry.path.GetBuffer(MAX_PATH), &size)), false);
    entry.path.ReleaseBuffer();
    return true;
}

// A name that does not fit the buffer is no object id.
bool ReadRegistration(CRegistry& parent, DWORD index, Registration& entry)
{
    wchar_t name[kIdTextSize];
    DWORD size = kIdTextSize;
    RETURN_UNLESS(parent.EnumKey(index, name, &size) == ERROR_SUCCESS && ParseObjectId(name, entry.objectId), false);

    CRegistry key;
    RETURN_UNLESS(key.Open(parent.GetKey(), name, KEY_READ | parent.GetView()), false);
    RETURN_UNLESS(key.GetString(kPathValue, entry.path), false);
    return true;
}

} // namespace

CObjectRepository g_ObjectRepository;

bool CObjectRepository::IsRegistered(const GUID& objectId)
{
    const CScopedLock lock(m_lock);
    return lock.IsLocked() && Find(objectId);
}

bool CObjectRepository::GetPath(const GUID& objectId, CStringW& path)
{
    const CScopedLock lock(m_lock);
    const CStringW* stored = lock.IsLocked() ? Find(objectId) : nullptr;
    return stored && ExpandPath(*stored, path);
}

const CStringW* CObjectRepository::Find(const GUID& objectId)
{
    if (!m_loading && ((!m_loaded && !Load()) || (!m_paths.contains(objectId) && !Load()))) {
        return nullptr;
    }
    const auto found = m_paths.find(objectId);
    return found != m_paths.end() ? &found->second : nullptr;
}

bool CObjectRepository::Load()
{
    m_paths.clear();
    bool fromSettings = false;
    bool fromRegistry = false;
    {
        const CScopedValue loading(m_loading, true);
        fromSettings = Guard(false, [&] { return LoadFromSettings(); });
        fromRegistry = Guard(false, [&] { return LoadFromRegistry(); });
    }
    m_loaded = fromSettings || fromRegistry;
    return m_loaded;
}

bool CObjectRepository::LoadFromSettings()
{
    CSettingsDllLoader loader;
    CRefPtr<ISettingsManager> manager;
    RETURN_UNLESS(SUCCEEDED(LoadSettingsDll(loader)), false);
    RETURN_UNLESS(SUCCEEDED(loader.CreateObject(CLSID_SettingsManager, manager)) && manager, false);

    CRefPtr<ISettingsKeyEnumerator> subKeys;
    DWORD count = 0;
    RETURN_UNLESS(SUCCEEDED(manager->OpenKeyEnumerator(kSettingsKey, subKeys.Put())) && subKeys, false);
    RETURN_UNLESS(SUCCEEDED(subKeys->GetCount(&count)), false);
    for (DWORD index = 0; index < count; ++index) {
        if (Registration entry; ReadRegistration(*manager, *subKeys, index, entry)) {
            m_paths.insert_or_assign(entry.objectId, entry.path);
        }
    }
    return true;
}

bool CObjectRepository::LoadFromRegistry()
{
    CRegistry key;
    RETURN_UNLESS(OpenSiloKey(key, kRegistryKey, KEY_READ) == ERROR_SUCCESS, false);
    DWORD count = 0;
    const LSTATUS error = RegQueryInfoKeyW(key.GetKey(), nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr);
    RETURN_UNLESS(error == ERROR_SUCCESS, false);
    for (DWORD index = 0; index < count; ++index) {
        if (Registration entry; ReadRegistration(key, index, entry)) {
            m_paths.try_emplace(entry.objectId, std::move(entry.path));
        }
    }
    return true;
}

} // namespace vaq
