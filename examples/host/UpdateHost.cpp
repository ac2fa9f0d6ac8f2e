/*
 * Runs one update session by serving as both the client and the options of a worker. Start hands
 * this object to the worker, which then calls back for the request's options and with
 * notifications and status, and the results gather in one outcome. A final status or a skip sets
 * the event that Finish waits for. Finish moves the outcome out, so it is called once, after a
 * Start that succeeded.
 */
#include "examples/host/UpdateHost.h"

#include "foundation/base/qxResultMapping.h"
#include "foundation/values/qxKelKeyValueCollectionImpl.h"
#include "foundation/values/qxKelStringImpl.h"

namespace example {

CUpdateHost::CUpdateHost(SessionRequest request, Listener listener)
    : m_request(std::move(request)), m_listener(std::move(listener))
{
}

HRESULT CUpdateHost::Start(GetFactoryFunction getFactory)
{
    CRefPtr<IFactory> factory;
    RETURN_IF_FAILED(LibResultToHResult(getFactory(OBJID_Worker, factory.Put())));
    CRefPtr<IWorker> worker;
    RETURN_IF_FAILED(LibResultToHResult(factory->CreateInstance(IID_IWorker, worker.PutVoid())));
    RETURN_IF_FAILED(worker->Initialize(this));
    RETURN_IF_FAILED(worker->Start());
    // Kept only when every step succeeded: after a failed Start there is no worker for Finish to
    // stop.
    m_spWorker = worker;
    return S_OK;
}

// Stop waits for the session's thread, and makes the worker let go of this object.
SessionOutcome CUpdateHost::Finish()
{
    m_ended.Lock(INFINITE, /*pumpMessages=*/false);
    m_spWorker->Stop();
    m_spWorker.Reset();
    // Moved only after Stop, when no callback can still be writing to it.
    return std::move(m_outcome);
}

HRESULT CUpdateHost::GetOptions(IWorkerOptions** options)
{
    // The caller gets a reference of its own to release.
    AddRef();
    *options = this;
    return S_OK;
}

void CUpdateHost::OnStatus(SessionStatus status, HRESULT result)
{
    if (status != SessionStatus::Started) {
        m_outcome.status = status;
        m_outcome.result = result;
        m_ended.Set();
    }
}

HRESULT CUpdateHost::Notify(const GUID& notificationId, IKeyValueCollection* data, DWORD)
{
    if (notificationId == GUID_NotifySessionEnd) {
        m_outcome.details = data;
    }
    m_listener(notificationId, data);
    return S_OK;
}

void CUpdateHost::OnSkipped(DWORD, DWORD)
{
    m_outcome.skipped = true;
    m_ended.Set();
}

bool CUpdateHost::GetClientId(GUID* clientId)
{
    *clientId = GUID_ClientKind0;
    return true;
}

bool CUpdateHost::GetOptionList(IKeyValueCollection** options)
{
    CRefPtr<IKeyValueCollection> list = CKeyValueCollectionImpl::Create();
    if (!list || !list->SetDWord(OptionKey::Priority, m_request.priority) ||
        !list->SetDWord(OptionKey::Background, m_request.background)) {
        return false;
    }
    // Items are keyed by their position, from 0.
    for (size_t key = 0; key < m_request.items.size(); ++key) {
        if (!list->SetObject(key, CStringImpl::CreateFromText(m_request.items[key]))) {
            return false;
        }
    }
    *options = list.Detach();
    return true;
}

} // namespace example
