#include "engine/include/VAQqxSettingsHelper.h"

#include "foundation/base/qxExceptionInfo.h"
#include "foundation/base/qxResultMapping.h"

#include <cwchar>

namespace vaq {
namespace {

constexpr wchar_t kRulesKey[] = L"VAQ\\Settings\\Rules";
constexpr wchar_t kErrorsKey[] = L"VAQ\\Dynamic\\Errors\\";
constexpr wchar_t kErrorCount[] = L"ErrorCount";

// By criticality.
constexpr struct
{
    const wchar_t* key;
    DWORD defaultNagDelay;
} CriticalityRuleTable[] = {
    {L"VAQ\\Settings\\Rules\\Criticality0", 173}, {L"VAQ\\Settings\\Rules\\Criticality1", 145},
    {L"VAQ\\Settings\\Rules\\Criticality2", 105}, {L"VAQ\\Settings\\Rules\\Criticality3", 73},
    {L"VAQ\\Settings\\Rules\\Criticality4", 41},  {L"VAQ\\Settings\\Rules\\Criticality5", 9},
};

// Null when there are no such rules.
CRefPtr<ISettings> FindRules(ISettingsManagerEx* manager, const wchar_t* path)
{
    CRefPtr<ISettings> key;
    if (const LibResult result = GetSettingsKey(manager, path, key); FAILED(result)) {
        TRACE_WARNING("No rules", path, result);
        return nullptr;
    }
    return key;
}

template <class T>
void ReadRule(ISettings& key, const wchar_t* name, T& rule)
{
    if (DWORD value = 0; SUCCEEDED(key.GetDword(name, &value))) {
        rule = static_cast<T>(value);
    } else {
        TRACE_WARNING("A rule keeps its default", name);
    }
}

LibResult StoreCount(ISettingsManagerEx& manager, ISettings& key, DWORD count)
{
    TRACE_IF_FAILED(key.PutDword(kErrorCount, count));
    return manager.PutSettings(&key, true);
}

LibResult UpdateCounterKey(ISettingsManagerEx& manager, const wchar_t* path, DWORD& count, DWORD flags)
{
    CRefPtr<ISettings> key;
    const LibResult found = GetSettingsKey(&manager, path, key);
    if (found == LIB_E_NOT_FOUND && (flags & ERROR_COUNTER_CREATE) != 0) {
        RETURN_IF_FAILED(CreateSettingsKey(&manager, path, key));
        return StoreCount(manager, *key, count);
    }
    RETURN_IF_FAILED(found);

    const LibResult read = key->GetDword(kErrorCount, &count);
    TRACE_IF_FAILED(read);
    if ((flags & ERROR_COUNTER_INCREMENT) != 0) {
        count = SaturatingAdd(count, 1);
        return StoreCount(manager, *key, count);
    }
    return (flags & ERROR_COUNTER_DELETE) != 0 ? manager.DeleteSettings(path, true) : read;
}

LibResult RequireKey(LibResult result, const CRefPtr<ISettings>& key)
{
    return SUCCEEDED(result) && !key ? LIB_E_NOINTERFACE : result;
}

} // namespace

LibResult GetUpdateRules(ISettingsManagerEx* manager, UpdateRules& rules)
{
    rules = {};
    if (const CRefPtr<ISettings> key = FindRules(manager, kRulesKey)) {
        ReadRule(*key, L"TimeUnit", rules.TimeUnit);
        ReadRule(*key, L"UseSampleRate", rules.UseSampleRate);
        ReadRule(*key, L"DefaultFailureSampleRate", rules.DefaultFailureSampleRate);
        ReadRule(*key, L"DefaultSucceededSampleRate", rules.DefaultSucceededSampleRate);
        ReadRule(*key, L"DefaultNagPingSampleRate", rules.DefaultNagPingSampleRate);
    }
    return LIB_S_OK;
}

LibResult GetCriticalityRule(ISettingsManagerEx* manager, LONG criticality, CriticalityRule& rule)
{
    rule = {};
    RETURN_UNLESS(criticality >= 0 && criticality < std::ssize(CriticalityRuleTable), LIB_E_INVALIDARG);
    rule.NagDelay = CriticalityRuleTable[criticality].defaultNagDelay;
    if (const CRefPtr<ISettings> key = FindRules(manager, CriticalityRuleTable[criticality].key)) {
        ReadRule(*key, L"NagDelay", rule.NagDelay);
    }
    return LIB_S_OK;
}

LibResult UpdateErrorCounter(ISettingsManagerEx* manager, const wchar_t* name, DWORD& count, DWORD flags)
{
    RETURN_UNLESS(manager, LIB_E_FAIL);
    // The name comes from the update client. A backslash in it would lead to another item's key or below it, and the
    // deletion after a success takes a whole subtree.
    if (name && std::wcschr(name, L'\\')) {
        TRACE_ERROR("A counter name holds a backslash", name);
        return LIB_E_INVALIDARG;
    }
    return Guard(LIB_E_FAIL, [&] { return UpdateCounterKey(*manager, CStringW(kErrorsKey) + name, count, flags); });
}

LibResult GetSettingsKey(ISettingsSource* manager, const wchar_t* path, CRefPtr<ISettings>& key)
{
    return manager ? RequireKey(manager->GetSettings(path, key.Put()), key) : LIB_E_NOINTERFACE;
}

LibResult CreateSettingsKey(ISettingsSource* manager, const wchar_t* path, CRefPtr<ISettings>& key)
{
    return manager ? RequireKey(manager->CreateSettings(path, key.Put()), key) : LIB_E_NOINTERFACE;
}

} // namespace vaq
