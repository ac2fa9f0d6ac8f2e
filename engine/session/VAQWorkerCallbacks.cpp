// The callback sink, and the three hooks that keep the update client and the suite on one flavour of definitions.

#include "engine/include/LowBandwidthModeSupport.h"
#include "engine/include/VAQErrorReport.h"
#include "engine/include/VAQGlobals.h"
#include "engine/include/VAQLBModeUtils.h"
#include "engine/include/VAQLoaders.h"
#include "engine/include/VAQValues.h"
#include "engine/session/VAQUpdateTrace.h"
#include "engine/session/VAQWorker.h"
#include "foundation/system/qxPathExpansion.h"
#include "foundation/system/qxSilo.h"
#include "sdk/VAQComponents.h"

namespace vaq {
namespace {

constexpr size_t kContentNameKey = 1;
constexpr DWORD kSyncCode = 500;

bool IsOfFlavour(const wchar_t* componentId, bool compact)
{
    return compact ? EqualsNoCase(componentId, COMPONENT_CompactModel_Static)
                   : EqualsNoCase(componentId, COMPONENT_StandardDefs) ||
                         EqualsNoCase(componentId, COMPONENT_StandardDefs2);
}

} // namespace

HRESULT CWorker::OnCallback(DWORD callbackId, IKeyValueCollection* data, DWORD)
{
    TraceUpdateEvent(callbackId, data);
    RETURN_UNLESS(data, E_INVALIDARG);
    if (callbackId == EventComponentSync) {
        OnComponentSync(*data);
    } else if (callbackId == EventPostSession) {
        OnPostSession(*data);
    }
    return S_OK;
}

void CWorker::OnPostSession(IKeyValueCollection& data)
{
    const auto components = GetObjectAs<IValueCollection>(&data, CallbackKey::ComponentList);
    RETURN_UNLESS(components, );
    const auto resultObject = GetObjectAs<IKeyValueCollection>(&data, CallbackKey::ResultObject);
    if (!resultObject) {
        CheckDefaultDefinitions(data, *components);
        return;
    }

    CallbackRecord record;
    TRACE_UNLESS(CCallbackDataHandler::ReadRecord(resultObject, record) && SUCCEEDED(m_callbackData.Add(record)));
    if (CRefPtr<IKeyValueCollection> details; CCallbackDataHandler::GetDetails(resultObject, details)) {
        m_componentGroups.DispatchList(NullIfEmpty(record.ContentType), *components, details);
    } else {
        TRACE_INFO("Nothing to dispatch yet", record.UpdateEntryId, record.ReturnStatus);
    }
}

// The wanted flavour may be there already, with no update to it, while the installation's default is still the other.
void CWorker::CheckDefaultDefinitions(IKeyValueCollection& data, IValueCollection& components)
{
    CStringW name;
    if (m_updateAvailable || !GetPostSessionContentName(data, name) ||
        !EqualsNoCase(name, IsLowBandwidthModeEnabled() ? kCompactDefs : kStandardDefs) ||
        !IsManagedByDefinitionsManager(name)) {
        return;
    }
    CStringW current;
    ReadDefaultDefinitionsType(current);
    if (!EqualsNoCase(current, name)) {
        m_componentGroups.DispatchList(name, components, nullptr);
    }
}

// Hands the components of the flavour that is not in use back to the update client.
void CWorker::OnComponentSync(IKeyValueCollection& data)
{
    const auto components = GetObjectAs<IValueCollection>(&data, CallbackKey::ComponentList);
    RETURN_UNLESS(components, );
    const auto keyed = Query<IKeyValueCollection>(components);
    const size_t count = components->GetCount();
    for (size_t position = 0; position < count; ++position) {
        size_t key = position;
        if (keyed && !keyed->GetKeyAt(position, &key)) {
            key = SIZE_MAX;
        }
        const std::optional<CStringW> id = FindText(components, key);
        if (id && IsOfFlavour(*id, /*compact=*/!IsLowBandwidthModeEnabled())) {
            TRACE_IF_FAILED(SyncDefinitionsComponent(data, *id));
        }
    }
}

HRESULT CWorker::SyncDefinitionsComponent(IKeyValueCollection& data, const CStringW& componentId)
{
    const std::optional<DWORD> syncValue = FindDWord(&data, CallbackKey::SyncValue);
    const auto sync = GetObjectAs<IComponentSync>(&data, CallbackKey::SyncObject);
    RETURN_UNLESS(syncValue && sync, ReportError(kNotFound, 1));
    return sync->Sync(*syncValue, componentId, kSyncCode);
}

// Whether the update is one of the flavour in use.
bool CWorker::OnUpdateAvailable(IKeyValueCollection* data)
{
    const std::optional<CStringW> id = FindText(data, EventDataKey::ComponentId);
    return id && IsOfFlavour(*id, /*compact=*/IsLowBandwidthModeEnabled());
}

bool CWorker::GetPostSessionContentName(IKeyValueCollection& data, CStringW& name)
{
    const auto info = GetObjectAs<IKeyValueCollection>(&data, CallbackKey::ContentInfo);
    std::optional<CStringW> text = Guard(std::nullopt, [&] { return FindAnyText(info, kContentNameKey); });
    if (!text || !(EqualsNoCase(*text, kCompactDefs) || EqualsNoCase(*text, kStandardDefs))) {
        return false;
    }
    name = std::move(*text);
    return true;
}

bool CWorker::IsManagedByDefinitionsManager(const CStringW& contentName)
{
    CSiblingObject<IDefinitionsManager> manager;
    if (const LibResult created = manager.Create(LoadDefinitionsUtilityDll, CLSID_DefinitionsManager);
        FAILED(created) || !manager) {
        ReportError(FAILED(created) ? LibResultToHResult(created) : E_NOINTERFACE, 1);
        return false;
    }
    if (!manager->SelectContent(contentName)) {
        CEngineReport({.code = E_FAIL, .detail = 1}).Add(L"contentType", contentName);
        return false;
    }
    if (!manager->SetClientName(L"AVDEFMGR")) {
        CEngineReport({.code = E_FAIL, .detail = 1}).Add(L"contentType", contentName);
        return false;
    }
    wchar_t content[MAX_PATH + 1] = {};
    bool managed = false;
    RETURN_UNLESS(manager->GetCurrentContent(content, MAX_PATH * sizeof(wchar_t)), false);
    RETURN_UNLESS(manager->IsManaged(content, &managed), false);
    return managed;
}

void CWorker::ReadDefaultDefinitionsType(CStringW& type)
{
    CRegistry key;
    DWORD error = OpenSiloKey(key, kPathExpansionMapKey, KEY_READ | KEY_WRITE);
    if (error == ERROR_SUCCESS) {
        error = key.QueryString(kDefaultDefsValue, type);
    }
    if (error != ERROR_SUCCESS) {
        CEngineReport({.code = FailureFromWin32(error), .detail = 1})
            .Add(L"expansionMapPath", GetPathExpansionMapKeyPath());
    }
}

} // namespace vaq
