#include "engine/session/VAQUpdateClientProxy.h"

#include "engine/include/VAQErrorReport.h"
#include "engine/include/VAQGlobals.h"
#include "engine/include/VAQLoaders.h"

namespace vaq {

HRESULT CUpdateClientProxy::Open(IKeyValueCollection* bag)
{
    CRefPtr<IUpdateClient> client;
    RETURN_IF_FAILED(ComponentResultToHResult(LoadUpdateClientDll()));
    RETURN_IF_FAILED(ComponentResultToHResult(m_loader.CreateObject(CLSID_UpdateClient, client)));
    RETURN_UNLESS(client, E_NOINTERFACE);

    CRefPtr<IUpdateSession> session;
    RETURN_IF_FAILED(client->CreateSession(bag, session.Put()));
    RETURN_UNLESS(session, E_NOINTERFACE);
    if (const HRESULT hr = session->SetCallerName(L"Velmar Update Mgr"); FAILED(hr)) {
        TRACE_WARNING("The caller's name was not set", hr);
    }
    SetSession(session);
    return S_OK;
}

HRESULT CUpdateClientProxy::SetEventSink(IUpdateEventSink* sink)
{
    const CRefPtr<IUpdateSession> session = GetSession();
    RETURN_UNLESS(session, E_UNEXPECTED);
    const HRESULT hr = session->SetEventSink(sink);
    return FAILED(hr) ? ReportError(hr) : hr;
}

HRESULT CUpdateClientProxy::Run(IKeyValueCollection* bag)
{
    const CRefPtr<IUpdateSession> session = GetSession();
    RETURN_UNLESS(session, E_UNEXPECTED);
    const HRESULT hr = session->Run(bag);
    TRACE_IF_FAILED(hr);
    return hr;
}

HRESULT CUpdateClientProxy::Abort(const CRefPtr<IUpdateSession>& session)
{
    if (!session || session.Get() != GetSession().Get()) {
        TRACE_WARNING("There is no session to abort");
        return S_FALSE;
    }
    const HRESULT hr = session->Abort();
    TRACE_IF_FAILED(hr);
    return hr;
}

LibResult CUpdateClientProxy::LoadUpdateClientDll()
{
    return m_loader.IsLoaded() ? LIB_S_OK : LoadSiblingDll(m_loader, ExpandInstallDir, L"DvnClient.dll");
}

CRefPtr<IUpdateSession> CUpdateClientProxy::GetSession()
{
    const CScopedLock lock(m_lock);
    return m_spSession;
}

// The old session is released with the argument, outside the lock.
void CUpdateClientProxy::SetSession(CRefPtr<IUpdateSession> session)
{
    const CScopedLock lock(m_lock);
    std::swap(m_spSession, session);
}

} // namespace vaq
