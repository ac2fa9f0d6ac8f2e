#include "engine/session/VAQGlobalEventClient.h"

#include "engine/include/VAQLoaders.h"
#include "foundation/base/qxResultMapping.h"
#include "foundation/system/qxPathExpansion.h"

// Unlike other traces, these carry the text of the check that failed.
#define CHECK(passed, text, outcome, code)                                                                             \
    do {                                                                                                               \
        if (!(passed)) {                                                                                               \
            TraceFailedCheck(text, outcome, code);                                                                     \
            return code;                                                                                               \
        }                                                                                                              \
    } while (false)

#define CHECK_POINTER(pointer, code) CHECK(pointer, #pointer, "failed-null", code)
#define CHECK_TRUE(condition, code) CHECK(condition, #condition, "failed-false", code)
#define CHECK_RESULT(call)                                                                                             \
    do {                                                                                                               \
        const HRESULT hr_ = (call);                                                                                    \
        CHECK(SUCCEEDED(hr_), #call, "failed-return", hr_);                                                            \
    } while (false)

namespace vaq {
namespace {

// By its registration, or else from its usual place.
HRESULT CreateEventManager(CRefPtr<IGlobalEventManager>& manager)
{
    const HRESULT hr = CreateFactoryObject(CLSID_GlobalEventManager, manager);
    if (SUCCEEDED(hr)) {
        return hr;
    }
    TRACE_WARNING("The event manager is not registered", hr);
    return LibResultToHResult(
        CreateObjectInDll(GetLibraryRootDirectory, L"qxGEvt.dll", CLSID_GlobalEventManager, manager));
}

} // namespace

HRESULT CGlobalEventClient::Init()
{
    if (m_spEventManager && m_spProvider) {
        return S_OK;
    }
    RETURN_IF_FAILED(CreateEventManager(m_spEventManager));
    CHECK_POINTER(m_spEventManager, E_OUTOFMEMORY);
    CHECK_TRUE(IsActive(m_spEventManager), E_INVALIDARG);
    CHECK_RESULT(m_spEventManager->CreateProvider(m_spProvider.Put()));
    CHECK_POINTER(m_spProvider, E_OUTOFMEMORY);
    return S_OK;
}

bool CGlobalEventClient::IsActive(IGlobalEventManager* manager)
{
    CRefPtr<IGlobalEventManager> asked = manager;
    RETURN_UNLESS(asked || (SUCCEEDED(CreateEventManager(asked)) && asked), false);
    bool bActive = false;
    TRACE_IF_FAILED(asked->IsActive(&bActive));
    return bActive;
}

HRESULT CGlobalEventClient::Submit(IBase* payload)
{
    constexpr DWORD ulFlags = 2;
    constexpr DWORD uiTimeout = 60'000;

    const auto spBase = Query<IBase>(payload);
    CHECK_POINTER(spBase, E_INVALIDARG);
    CHECK_POINTER(m_spProvider, E_INVALIDARG);
    CRefPtr<IBase> spEvent;
    CHECK_RESULT(m_spProvider->CreateEvent(spEvent.Put(), &EVENTTYPE_SessionResult, ulFlags, spBase));
    CHECK_RESULT(m_spProvider->SubmitEvent(spEvent, uiTimeout, false));
    return S_OK;
}

} // namespace vaq
