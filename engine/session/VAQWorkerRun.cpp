// The road of one session, on its own thread. No step throws, so each of them is reached whatever happened before it.

#include "engine/include/VAQErrorReport.h"
#include "engine/include/VAQGlobals.h"
#include "engine/include/VAQLoaders.h"
#include "engine/include/VAQValues.h"
#include "engine/include/ZEF_SettingsHelper.h"
#include "engine/postupdate/VAQPostDvProcess.h"
#include "engine/postupdate/VAQResultRecord.h"
#include "engine/session/VAQUpdateTrace.h"
#include "engine/session/VAQWorker.h"
#include "foundation/base/qxStringConvert.h"
#include "sdk/VAQServices.h"

namespace vaq {
namespace {

constexpr DWORD kSkipReason = 10;
constexpr wchar_t kUpdatesChannel[] = L"DING_{4467AB8F-68C8-4ab5-9B48-B3E6EB65F6A1}";

bool HasSucceeded(IKeyValueCollection& item)
{
    const std::optional<LONG> status = FindLong(&item, UpdtStatus);
    DWORD category = 0;
    DWORD code = 0;
    RETURN_UNLESS(status, false);
    return MapUpdateStatus(*status, &category, &code) && category == UpdateCategory::Succeeded;
}

} // namespace

using namespace WorkerState;

struct CWorker::Session
{
    CRefPtr<IWorkerClient> client;
    CRefPtr<IWorkerOptions> options;
    CRefPtr<IKeyValueCollection> optionList;
    CRefPtr<IKeyValueCollection> bag;
    CRefPtr<IIndexValueCollection> updatedItems;
    HRESULT hr = S_OK;
    bool skipped = false;
};

DWORD CWorker::Run()
{
    const CSessionThread thread(*this);
    Session session;
    if (!BeginSession(session)) {
        return 0;
    }
    session.hr = OpenSession(session);
    if (SUCCEEDED(session.hr)) {
        RunInsideGate(session);
        ProcessUpdates(session);
    }
    EndSession(session);
    return 0;
}

// The update client is promised the multithreaded apartment, so neither it nor the bag prepared for it is set up.
// What follows it needs no apartment: the session ends as any other that failed before it reached the update client,
// with its result and, since it failed, its global event.
void CWorker::OnApartmentFailed(HRESULT hr)
{
    const CSessionThread thread(*this);
    Session session;
    if (!BeginSession(session)) {
        return;
    }
    session.hr = hr;
    EndSession(session);
}

// Clears what the last session left, and announces this one to the host. A worker without a host client runs no
// session, since nobody would hear of it: it goes back to Idle at once, and the answer is false.
bool CWorker::BeginSession(Session& session)
{
    m_componentGroups.Clear();
    {
        const CScopedLock lock(m_lock);
        m_updateClientStarted = m_abortAtStart = false;
    }
    session.client = GetClient();
    if (!session.client) {
        TransitionState(Starting | Stopping, Idle);
        return false;
    }
    const CHostCall call(*this);
    session.client->OnStatus(SessionStatus::Started, S_OK);
    NotifyClient(session.client, GUID_NotifySessionStart, nullptr);
    return true;
}

void CWorker::EndSession(Session& session)
{
    const CRefPtr<IKeyValueCollection> result = BuildSessionResult(session.bag, session.hr);
    const WorkerStatePair finalState = TransitionState(Starting | Stopping, Idle);
    m_updateClient.Close();
    if (session.updatedItems) {
        TRACE_IF_FAILED(SignalUpdatesInstalled());
    }
    NotifyClient(session.client, GUID_NotifySessionEnd, result);
    ReportEnd(session, finalState);
}

HRESULT CWorker::OpenSession(Session& session)
{
    RETURN_IF_FAILED(session.client->GetOptions(session.options.Put()));
    RETURN_UNLESS(session.options, E_NOINTERFACE);
    RETURN_UNLESS(session.options->GetOptionList(session.optionList.Put()), E_FAIL);
    RETURN_UNLESS(session.optionList, ReportError(E_UNEXPECTED));

    RETURN_IF_FAILED(CreateKeyValueCollection(session.bag));
    PrepareSession(*session.optionList, *session.bag);
    SetSessionThreadPriority(m_background);
    RETURN_IF_FAILED(m_updateClient.Open(session.bag));
    return m_updateClient.SetEventSink(this);
}

// A session that was aborted while it waited at the gate ends as one aborted before its run, without the gate.
void CWorker::RunInsideGate(Session& session)
{
    switch (m_gate.Enter(this, m_abortedEvent)) {
    case CSessionGate::Admission::Refused:
        session.skipped = true;
        return;
    case CSessionGate::Admission::Withdrawn:
        TRACE_INFO("The session was aborted while it waited at the gate");
        return;
    case CSessionGate::Admission::Admitted:
        break;
    }
    if (TransitionState(Starting, Running).m_state == Starting) {
        session.hr = m_updateClient.Run(session.bag);
        SendSessionPings(session.hr);
    } else {
        TRACE_INFO("The session was aborted or displaced before it ran");
    }
    session.skipped = TransitionState(Running, Stopping).m_subState == WorkerSubState::Preempted;
    m_gate.Leave();
    m_startedOrLeftEvent.Set();
}

void CWorker::ProcessUpdates(Session& session)
{
    m_updateClient.SetEventSink(nullptr);
    TraceSessionUpdates(session.bag);
    session.updatedItems = GetUpdatedItems(session.bag);
    RouteUpdatedComponents(session.updatedItems);

    CSettingsManagerHolder holder;
    const bool rebootFlag = m_rebootPromptEnabled && IsRebootHandlingEnabled();
    const HRESULT hr = RunPostUpdateProcessing(holder, session.bag, m_callbackData, rebootFlag);
    if (FAILED(hr) && !m_abortRequested) {
        ReportError(hr);
    }
}

void CWorker::ReportEnd(const Session& session, WorkerStatePair finalState)
{
    const CHostCall call(*this);
    if (session.skipped) {
        session.client->OnSkipped(0, kSkipReason);
    } else if (finalState.m_subState == WorkerSubState::Aborted) {
        session.client->OnStatus(SessionStatus::Aborted, session.hr);
    } else if (FAILED(session.hr)) {
        session.client->OnStatus(SessionStatus::Failed, session.hr);
    } else {
        WriteLastCompletionTime();
        session.client->OnStatus(SessionStatus::Succeeded, session.hr);
    }
}

// An item is routed under the content type of its callback record. Without one it has no name, and nobody is told.
void CWorker::RouteUpdatedComponents(IIndexValueCollection* items)
{
    ForEachRecord(items, [&](IKeyValueCollection& item) {
        const std::optional<CStringW> componentId = HasSucceeded(item) ? FindText(&item, UpdtMoniker) : std::nullopt;
        if (!componentId) {
            return;
        }
        CallbackRecord record;
        const std::optional<CStringW> entryId = FindText(&item, UpdtEntryId);
        TRACE_UNLESS(entryId && m_callbackData.Find(*entryId, record, /*finalOnly=*/false));
        m_componentGroups.DispatchComponentUpdate(NullIfEmpty(record.ContentType), *componentId, nullptr,
                                                  /*flag=*/false, /*markNotified=*/true);
    });
}

void CWorker::WriteLastCompletionTime()
{
    const std::optional<GUID> clientId = GetClientId();
    CStringW path;
    RETURN_UNLESS(clientId && SUCCEEDED(GuidToString(*clientId, path)) &&
                      StringConvert::Format(path, L"VAQ\\Dynamic\\RuntimeData\\%ls", path), );

    SYSTEMTIME now;
    GetSystemTime(&now);
    CSettingsHelper settings;
    TRACE_UNLESS(SUCCEEDED(settings.Open(path, /*create=*/true)) &&
                 SUCCEEDED(settings.SetTime(L"LastCompletionTime", now)));
}

HRESULT CWorker::SignalUpdatesInstalled()
{
    CSiblingObject<IIpcChannelFactory> channels;
    const LibResult created = channels.Create(LoadIpcDll, OBJID_IpcChannelFactory);
    RETURN_UNLESS(SUCCEEDED(created) && channels, ComponentResultToHResult(created));

    CRefPtr<IIpcChannel> channel;
    const HRESULT opened = channels->OpenChannel(kUpdatesChannel, channel.Put());
    RETURN_UNLESS(SUCCEEDED(opened) && channel, opened);
    return channel->Send(GUID_UpdatesInstalledMessage, 0, 0);
}

HRESULT CWorker::NotifyClient(IWorkerClient* client, const GUID& notificationId, IKeyValueCollection* data)
{
    RETURN_UNLESS(client, ReportError(E_UNEXPECTED));
    const CHostCall call(*this);
    const HRESULT hr = client->Notify(notificationId, data, 0);
    TRACE_IF_FAILED(hr);
    return hr;
}

} // namespace vaq
