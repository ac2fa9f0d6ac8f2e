// The host's control over the worker, and the state that all of its threads share.

#include "engine/session/VAQWorker.h"

#include "engine/include/VAQErrorReport.h"
#include "engine/include/VAQValues.h"

namespace vaq {

using namespace WorkerState;

CWorker::CWorker(CSessionGate& gate) : m_gate(gate)
{
    m_options.m_comModel = ComModel::Multithreaded;
}

HRESULT CWorker::Initialize(IWorkerClient* client)
{
    RETURN_UNLESS(client, E_INVALIDARG);
    CRefPtr<IWorkerClient> other = client; // Takes the old client out of the lock before it is released.
    const CScopedLock lock(m_lock);
    std::swap(m_client, other);
    m_releaseClientAtEnd = false;
    return S_OK;
}

HRESULT CWorker::SetOptionsAndStart(IKeyValueCollection* startOptions)
{
    if (const std::optional<bool> tag = FindBool(startOptions, StartOptionKey::Tag)) {
        m_startTag = *tag;
    }
    if (const std::optional<bool> interactive = FindBool(startOptions, StartOptionKey::Interactive)) {
        m_interactive = *interactive;
    }
    return Start();
}

// The reports are made outside the lock, since the reporter program may take its time. The host may let go of the
// worker from within code that Start runs, whose thread then cannot be created: the call keeps the worker alive until
// it returns, as Abort and Stop do.
HRESULT CWorker::Start()
{
    const CRefPtr<CWorker> self = this;
    CRefPtr<IWorkerClient> stopped; // Released outside the lock.
    CScopedLock lock(m_lock);
    if (IsRunning()) {
        lock.Unlock();
        return ReportError(E_UNEXPECTED);
    }
    if (TransitionState(Idle, Starting).m_state != Idle) {
        lock.Unlock();
        return ReportError(E_UNEXPECTED);
    }
    // From here on an abort reaches the new session, even one made on this thread before Start returns.
    m_abortedEvent.Reset();
    m_stoppedEvent.Reset();
    m_startedOrLeftEvent.Create(false);
    ++m_sessionNumber;
    m_progress = {};
    m_callbackData.RemoveAll();
    return StartThread(stopped);
}

// Runs under m_lock, which Start holds and which the new thread takes before it reads what Stop leaves it. A Stop from
// code that Create runs can neither wait for the thread nor know whether it will exist, so it leaves the client to the
// thread's end, which is here when there is no thread.
HRESULT CWorker::StartThread(CRefPtr<IWorkerClient>& stopped)
{
    AddRef(); // The thread's, until OnThreadEnd.
    m_creatingThread = true;
    const bool created = Create();
    m_creatingThread = false;
    if (!created) {
        TransitionState(Starting | Stopping, Idle); // Stopping when code that Start ran has aborted the session.
        stopped = TakeStoppedClient();
        Release();
        return E_FAIL;
    }
    m_threadOwnsEnd = true;
    return S_OK;
}

void CWorker::OnThreadEnd()
{
    TakeStoppedClient().Reset();
    Release();
}

// From here on a Stop that may not wait lets go of the client itself.
CRefPtr<IWorkerClient> CWorker::TakeStoppedClient()
{
    const CScopedLock lock(m_lock);
    m_threadOwnsEnd = false;
    return std::exchange(m_releaseClientAtEnd, false) ? std::exchange(m_client, nullptr) : nullptr;
}

// Within a notification on another thread this never waits: the update client calls the sinks there only as it is
// aborted, and whoever aborts it has made this worker Stopping first, so that nothing is left to abort.
//
// A worker that was still Starting gives up its waits at the gate and skips its run.
//
// The host may let go of the worker from within the update client's Abort, and the session's thread may end meanwhile:
// the call keeps the worker alive until it returns. So does Stop.
HRESULT CWorker::Abort(DWORD)
{
    const CRefPtr<CWorker> self = this;
    m_abortRequested = true;
    RunningSession found;
    return MarkAborted(found) == Running ? AbortUpdateClient(found) : S_OK;
}

// The abort event is set under the lock, so that it tells of this session and not of one that a later Start begins.
DWORD CWorker::MarkAborted(RunningSession& found)
{
    const CScopedLock lock(m_lock);
    const DWORD state = TransitionState(Starting | Running, Stopping, WorkerSubState::Aborted).m_state;
    if ((state & (Starting | Running)) != 0) {
        m_abortedEvent.Set();
    }
    if (state == Running) {
        found.number = m_sessionNumber;
        m_startedOrLeftEvent.Duplicate(found.startedOrLeft);
    }
    return state;
}

// The update client hears an abort only once its session has started. Its own thread cannot wait for that, and the
// thread of another session gives up waiting when that session is aborted or its worker stopped, since what it waits
// for may be held up by whoever does so: then the update client is aborted as it starts. A wait that fails is given up
// too. Once the aborted session has ended, the next one is not this abort's: so the client session is taken under the
// lock, while it is still the aborted session's, and the call after the lock reaches that one or nothing.
HRESULT CWorker::AbortUpdateClient(RunningSession& session)
{
    const bool waited =
        !IsCurrentThread() && session.startedOrLeft.LockUnless(CSessionThread::Aborted()) == WaitEnd::Object;
    CRefPtr<IUpdateSession> clientSession;
    {
        const CScopedLock lock(m_lock);
        if (m_sessionNumber != session.number || m_statePair.m_state != Stopping) {
            return S_FALSE;
        }
        if (!waited && !m_updateClientStarted) {
            m_abortAtStart = true;
            return S_OK;
        }
        clientSession = m_updateClient.GetSession();
    }
    const CHostCall call(*this);
    return m_updateClient.Abort(clientSession);
}

void CWorker::OnSessionStart()
{
    bool abortNow = false;
    {
        const CScopedLock lock(m_lock);
        m_updateClientStarted = true;
        abortNow = std::exchange(m_abortAtStart, false);
    }
    m_startedOrLeftEvent.Set();
    m_gate.SignalStarted();
    if (abortNow) {
        m_updateClient.Abort();
    }
}

const CEvent& CWorker::CSessionThread::Aborted()
{
    static const CEvent never;
    return t_worker ? t_worker->m_abortedEvent : never;
}

const CEvent& CWorker::CSessionThread::Stopped()
{
    static const CEvent never;
    return t_worker ? t_worker->m_stoppedEvent : never;
}

// Where it may not wait, or gives up waiting, the session ends without it, and its thread lets go of the client at its
// end unless that end has passed already. Elsewhere it waits for the thread that it found as it ended the session's
// waits, never for a later one, which it has not aborted: it goes round again when a third thread has started a new
// session meanwhile.
HRESULT CWorker::Stop()
{
    const CRefPtr<CWorker> self = this;
    bool mayWait = MayWaitForSession();
    CRefPtr<IWorkerClient> client; // Released outside the lock.
    for (;;) {
        const std::shared_ptr<CAutoHandle> thread = EndSessionWaits();
        Abort(0);
        mayWait = mayWait && WaitForSession(thread);
        const CScopedLock lock(m_lock);
        if (m_creatingThread) { // On this very thread, within Start, which holds the lock.
            m_releaseClientAtEnd = true;
            return S_OK;
        }
        if (!m_threadOwnsEnd) {
            m_statePair = {};
            std::swap(m_client, client);
            return S_OK;
        }
        if (!mayWait) {
            m_releaseClientAtEnd = true;
            return S_OK;
        }
    }
}

// Whatever the state, and past the gate too, where only its host's calls remain: within them the session's thread may
// wait for the start of another worker's session, or for its thread, which a call-back that waits for this Stop can
// hold up. Answers, with the events that it set, the thread that the Stop is to wait for: a Start from another thread
// after this begins a session whose events are still clear, and which the Stop's next round ends.
std::shared_ptr<CAutoHandle> CWorker::EndSessionWaits()
{
    const CScopedLock lock(m_lock);
    m_abortedEvent.Set();
    m_stoppedEvent.Set();
    return GetThread();
}

// On the thread of another session, this Stop may come from within that session's calls to its host, and whoever
// stops that session may wait there for this Stop's end: so the wait is given up once that session's worker is
// stopped. A wait that fails is given up too. Answers whether the Stop waited to the end.
bool CWorker::WaitForSession(const std::shared_ptr<CAutoHandle>& thread)
{
    const WaitEnd end = WaitForExitUnless(thread, CSessionThread::Stopped());
    if (end == WaitEnd::Failed) {
        ReportError(0, 2);
    }
    return end == WaitEnd::Object;
}

// The session's thread cannot wait for itself, and a call to the host may come under the gate's locks, which the
// session's thread needs in order to end. Nor can the update client's Abort, whose run may go on only once it returns,
// nor code that Start runs as it makes the thread, which may exist already and needs the lock that Start holds.
bool CWorker::MayWaitForSession()
{
    const CScopedLock lock(m_lock);
    return !m_creatingThread && !IsCurrentThread() && !CHostCall::IsWithin(*this);
}

bool CWorker::CHostCall::IsWithin(const CWorker& worker)
{
    for (const CHostCall* call = t_innermost; call; call = call->m_outer) {
        if (call->m_worker == &worker) {
            return true;
        }
    }
    return false;
}

// A holder that was displaced already is on its way out: it lets any newcomer wait for it to leave, as the displacer
// would have, had it not withdrawn.
bool CWorker::PreemptBy(const CWorker* candidate)
{
    if (!candidate || candidate == this) {
        return false;
    }
    if (m_priority >= candidate->m_priority) {
        const WorkerStatePair state = GetState();
        return state.m_state == Stopping && state.m_subState == WorkerSubState::Preempted;
    }
    if (TransitionState(Starting | Running, Stopping, WorkerSubState::Preempted).m_state == Running) {
        const CHostCall call(*this);
        m_updateClient.Abort();
    }
    return true;
}

CRefPtr<IWorkerClient> CWorker::GetClient()
{
    const CScopedLock lock(m_lock);
    return m_client;
}

std::optional<GUID> CWorker::GetClientId()
{
    const CRefPtr<IWorkerClient> client = GetClient();
    CRefPtr<IWorkerOptions> options;
    GUID clientId = {};
    RETURN_UNLESS(client && SUCCEEDED(client->GetOptions(options.Put())) && options && options->GetClientId(&clientId),
                  std::nullopt);
    return clientId;
}

LONG CWorker::GetCallerKind()
{
    const GUID clientId = GetClientId().value_or(GUID{});
    return clientId == GUID_ClientKind1 ? 1 : clientId == GUID_ClientKind0 ? 0 : kUnknownCaller;
}

WorkerStatePair CWorker::GetState()
{
    const CScopedLock lock(m_lock);
    return m_statePair;
}

// Changes the state only when it is one of the mask, and answers the pair that it found.
WorkerStatePair CWorker::TransitionState(DWORD fromMask, DWORD to, WorkerSubState subState)
{
    const CScopedLock lock(m_lock);
    const WorkerStatePair found = m_statePair;
    if ((found.m_state & fromMask) != 0) {
        m_statePair = {to, subState};
    }
    return found;
}

} // namespace vaq
