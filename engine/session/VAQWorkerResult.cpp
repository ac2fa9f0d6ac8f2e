// Gathers the outcome of a session into the collection that the host gets with the end notification.

#include "engine/include/VAQGlobals.h"
#include "engine/include/VAQLoaders.h"
#include "engine/include/VAQValues.h"
#include "engine/include/VAQqxSettingsHelper.h"
#include "engine/postupdate/VAQResultRecord.h"
#include "engine/session/VAQWorker.h"

namespace vaq {
namespace {

constexpr wchar_t kCallbackComponentsKey[] =
    L"DVN\\Reg\\Callbacks\\{6E3396BD-C6A6-4f0f-9254-267F9058FEC4}\\Associations\\Components";

// From the bag to the result.
constexpr std::pair<size_t, size_t> kCopiedFlags[] = {
    {SessionKey::Flag207, SessionResultKey::Flag3}, {SessionKey::Flag208, SessionResultKey::Flag5},
    {SessionKey::Flag209, SessionResultKey::Flag6}, {SessionKey::Flag210, SessionResultKey::Flag7},
    {SessionKey::Flag212, SessionResultKey::Flag8}, {SessionKey::Flag214, SessionResultKey::Flag10},
};

// A failure ends the reading with the names read so far.
std::set<CStringW> ReadCallbackComponents()
{
    std::set<CStringW> names;
    CSiblingObject<ISettingsManager, CSettingsDllLoader> manager;
    CRefPtr<ISettings> key;
    CRefPtr<IBase> subKeys;
    RETURN_UNLESS(SUCCEEDED(manager.Create(LoadSettingsDll, CLSID_SettingsManager)) &&
                      SUCCEEDED(GetSettingsKey(manager, kCallbackComponentsKey, key)) &&
                      SUCCEEDED(key->EnumerateSubKeys(subKeys.Put())),
                  names);
    const auto list = Query<ISettingsKeyList>(subKeys);
    DWORD count = 0;
    RETURN_UNLESS(list && SUCCEEDED(list->GetCount(&count)), names);

    for (DWORD index = 0; index < count; ++index) {
        CRefPtr<IString> name;
        DWORD detail = 0;
        RETURN_UNLESS(SUCCEEDED(list->GetAt(index, name.Put(), &detail)) && name, names);
        names.emplace(name->GetStringW());
    }
    return names;
}

bool NeedsRebootOutside(const std::set<CStringW>& components, IIndexValueCollection* items)
{
    bool needed = false;
    ForEachRecord(items, [&](IKeyValueCollection& item) {
        const std::optional<CStringW> moniker = FindText(&item, UpdtMoniker);
        if (moniker && !components.contains(*moniker) && FindBool(&item, UpdtRebootRequired).value_or(false)) {
            needed = true;
        }
    });
    return needed;
}

// The update client gives these numbers their meaning; the engine only passes the match on.
bool RaisesFlag11(IKeyValueCollection& element)
{
    return FindBool(&element, 106).value_or(false) && FindDWord(&element, 107) == 501U;
}

bool IsServiceFlagSet()
{
    bool flag = false;
    return SUCCEEDED(QueryServiceFlag(&flag)) && flag;
}

} // namespace

// Null when memory ran out, which is traced with the whole record: nothing else tells where the result was lost.
CRefPtr<IKeyValueCollection> CWorker::BuildSessionResult(IKeyValueCollection* bag, HRESULT sessionResult)
{
    CRefPtr<IKeyValueCollection> built;
    const CExceptionInfo caught = Attempt([&] { built = ComposeSessionResult(bag, sessionResult); });
    if (caught.HasException()) {
        TRACE_ERROR("The session result was not built", caught.GetText());
        return nullptr;
    }
    return built;
}

// Throws when memory runs out.
CRefPtr<IKeyValueCollection> CWorker::ComposeSessionResult(IKeyValueCollection* bag, HRESULT sessionResult)
{
    CRefPtr<IKeyValueCollection> result;
    RETURN_UNLESS(SUCCEEDED(CreateKeyValueCollection(result)), nullptr);
    TRACE_UNLESS(result->SetLong(SessionResultKey::Result, sessionResult));
    const std::set<CStringW> callbackComponents = ReadCallbackComponents();
    if (bag) {
        AddBagToResult(*bag, *result);
    }

    const LONG callerKind = GetCallerKind();
    const bool flag4 =
        callerKind == 1 && IsServiceFlagSet() && !NeedsRebootOutside(callbackComponents, GetUpdatedItems(bag));
    TRACE_UNLESS(result->SetLong(SessionResultKey::CallerKind, callerKind));
    TRACE_UNLESS(result->SetBool(SessionResultKey::Flag4, flag4));

    TRACE_IF_FAILED(PublishSessionEvent(*result));
    return result;
}

void CWorker::AddBagToResult(IKeyValueCollection& bag, IKeyValueCollection& result)
{
    for (const auto& [bagKey, resultKey] : kCopiedFlags) {
        TRACE_UNLESS(result.SetBool(resultKey, FindBool(&bag, bagKey).value_or(false)));
    }
    TRACE_UNLESS(result.SetDWord(SessionResultKey::CheckValue, LockedLoad(m_progress.m_checkValue)));

    CRefPtr<IIndexValueCollection> records;
    if (const auto items = GetUpdatedItems(&bag); items && SUCCEEDED(ResultListFromItems(items, records))) {
        m_callbackData.Merge(records);
        TRACE_UNLESS(result.SetObject(SessionResultKey::Items, records));
    }
    ForEachRecord(GetObjectAs<IIndexValueCollection>(&bag, SessionKey::List204), [&](IKeyValueCollection& element) {
        TRACE_UNLESS(!RaisesFlag11(element) || result.SetBool(SessionResultKey::Flag11, true));
    });
}

CRefPtr<IIndexValueCollection> CWorker::GetUpdatedItems(IKeyValueCollection* bag)
{
    return GetObjectAs<IIndexValueCollection>(bag, SessionKey::UpdatedItems);
}

} // namespace vaq
