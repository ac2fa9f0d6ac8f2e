// Fills the session's bag. What cannot be had is left out, and the session goes on without it.

#include "engine/include/VAQErrorReport.h"
#include "engine/include/VAQValues.h"
#include "engine/include/ZEF_FeatureServiceClient.h"
#include "engine/include/ZEF_SettingsHelper.h"
#include "engine/session/VAQWorker.h"
#include "foundation/values/qxKelIndexValueCollectionImpl.h"
#include "foundation/values/qxKelKeyValueCollectionImpl.h"

namespace vaq {
namespace {

constexpr wchar_t kSubscriberChannelKey[] = L"VAQ\\Dynamic\\SubscriberChannel";
constexpr wchar_t kCallbackHandlerId[] = L"{FCE8A5D7-0BA8-41C1-815F-D8933946F1F7}";

// A value of another kind under the key is replaced.
template <class Interface>
CRefPtr<Interface> GetOrCreate(IKeyValueCollection& collection, size_t key, CRefPtr<Interface> (*create)())
{
    if (CRefPtr<Interface> existing = GetObjectAs<Interface>(&collection, key)) {
        return existing;
    }
    CRefPtr<Interface> created = create();
    RETURN_UNLESS(created && collection.SetObject(key, created), nullptr);
    return created;
}

} // namespace

void CWorker::PrepareSession(IKeyValueCollection& options, IKeyValueCollection& bag)
{
    ApplyClientOptions(options, bag);
    if (const HRESULT hr = ReadFeatureItem2() ? ApplyHostOverride(bag) : S_OK; FAILED(hr)) {
        ReportError(hr);
    }
    if (const HRESULT hr = ApplyConnectionSettings(bag); FAILED(hr)) {
        TRACE_WARNING("No connection settings", hr);
    }
    ApplySubscriberChannel(bag);
    RegisterCallbackHandler(bag);
    ApplyCallerFlag(bag);
}

// An option that the list lacks keeps the value that it had in the worker's last session.
void CWorker::ApplyClientOptions(IKeyValueCollection& options, IKeyValueCollection& bag)
{
    const size_t count = options.GetCount();
    for (size_t position = 0; position < count; ++position) {
        size_t key = 0;
        if (!options.GetKeyAt(position, &key)) {
            continue;
        }
        if (key <= OptionKey::LastItemName) {
            AddItemName(options, key, bag);
        } else if (key == OptionKey::Priority) {
            m_priority = FindDWord(&options, key).value_or(kDefaultPriority);
        } else if (key == OptionKey::Background) {
            m_background = FindDWord(&options, key).value_or(0);
            SetBackgroundFlag(m_background, bag);
        } else if (key == OptionKey::RebootPrompt) {
            m_rebootPromptEnabled = FindDWord(&options, key).value_or(1) == 1;
            TRACE_INFO("The reboot prompt", m_rebootPromptEnabled ? L"ENABLED" : L"DISABLED");
        } else {
            TRACE_WARNING("An unknown option", key);
        }
    }
}

HRESULT CWorker::AddItemName(IKeyValueCollection& options, size_t key, IKeyValueCollection& bag)
{
    CRefPtr<IString> name;
    RETURN_UNLESS(GetStringValue(&options, key, name), E_FAIL);
    const CRefPtr<IIndexValueCollection> names = GetOrCreateList(bag, SessionKey::ItemNames);
    RETURN_UNLESS(names && names->AddStringW(name->GetStringW()), E_FAIL);
    return S_OK;
}

HRESULT CWorker::SetBackgroundFlag(DWORD background, IKeyValueCollection& bag)
{
    RETURN_UNLESS(bag.SetLong(SessionKey::Background, background == 1), E_FAIL);
    return S_OK;
}

// A missing key is normal: most installations have none.
HRESULT CWorker::ApplySubscriberChannel(IKeyValueCollection& bag)
{
    CSettingsHelper settings;
    CStringW name;
    RETURN_IF_FAILED(settings.Open(kSubscriberChannelKey, /*create=*/false));
    RETURN_IF_FAILED(settings.GetString(L"name", name));
    return bag.SetStringW(SessionKey::SubscriberChannel, name) ? S_OK : E_FAIL;
}

HRESULT CWorker::RegisterCallbackHandler(IKeyValueCollection& bag)
{
    const CRefPtr<IKeyValueCollection> entry = CKeyValueCollectionImpl::Create();
    RETURN_UNLESS(entry && entry->SetStringW(CallbackRegKey::HandlerId, kCallbackHandlerId) &&
                      entry->SetDWord(CallbackRegKey::Value4, 1) && entry->SetObject(CallbackRegKey::Handler, AsBase()),
                  E_FAIL);
    const CRefPtr<IIndexValueCollection> callbacks = GetOrCreateList(bag, SessionKey::Callbacks);
    RETURN_UNLESS(callbacks && callbacks->AddObject(entry), E_FAIL);
    return S_OK;
}

void CWorker::ApplyCallerFlag(IKeyValueCollection& bag)
{
    if (m_interactive || GetCallerKind() == 1) {
        TRACE_UNLESS(bag.SetBool(SessionKey::Flag122, true));
    }
}

HRESULT CWorker::SetSessionThreadPriority(DWORD background)
{
    TRACE_UNLESS(background <= 1);
    const int priority = background == 1 ? THREAD_PRIORITY_BELOW_NORMAL : THREAD_PRIORITY_NORMAL;
    RETURN_UNLESS(SetThreadPriority(GetCurrentThread(), priority), E_FAIL);
    return S_OK;
}

// The switch that allows the host override and the HTTPS pings. It is read afresh each time, and off when in doubt.
bool CWorker::ReadFeatureItem2()
{
    CFeatureWrapper feature;
    bool on = false;
    return SUCCEEDED(OpenFeature(FEATUREID_UpdateManager, feature)) && SUCCEEDED(QueryFeatureBoolA(feature, 2, &on)) &&
           on;
}

CRefPtr<IIndexValueCollection> CWorker::GetOrCreateList(IKeyValueCollection& collection, size_t key)
{
    return GetOrCreate(collection, key, CIndexValueCollectionImpl::Create);
}

CRefPtr<IKeyValueCollection> CWorker::GetOrCreateConnection(IKeyValueCollection& bag)
{
    return GetOrCreate(bag, SessionKey::Connection, CKeyValueCollectionImpl::Create);
}

} // namespace vaq
