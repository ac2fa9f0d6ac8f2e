#include "engine/session/VAQGlobalEventClient.h"

#include "engine/include/VAQLoaders.h"
#include "foundation/base/qxResultMapping.h"
#include "foundation/system/qxPathExpansion.h"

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
    RETURN_UNLESS(m_spEventManager, E_OUTOFMEMORY);
    RETURN_UNLESS(IsActive(m_spEventManager), E_INVALIDARG);
    RETURN_IF_FAILED(m_spEventManager->CreateProvider(m_spProvider.Put()));
    RETURN_UNLESS(m_spProvider, E_OUTOFMEMORY);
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
    RETURN_UNLESS(spBase, E_INVALIDARG);
    RETURN_UNLESS(m_spProvider, E_INVALIDARG);
    CRefPtr<IBase> spEvent;
    RETURN_IF_FAILED(m_spProvider->CreateEvent(spEvent.Put(), &EVENTTYPE_SessionResult, ulFlags, spBase));
    RETURN_IF_FAILED(m_spProvider->SubmitEvent(spEvent, uiTimeout, false));
    return S_OK;
}

} // namespace vaq
