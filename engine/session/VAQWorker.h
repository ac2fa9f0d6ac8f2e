#pragma once

#include "engine/notify/UpdtNotify.h"
#include "engine/postupdate/VAQCallbackDataHandler.h"
#include "engine/session/VAQSessionGate.h"
#include "engine/session/VAQUpdateClientProxy.h"
#include "foundation/base/qxObjectBase.h"
#include "foundation/base/qxResultMapping.h"
#include "foundation/system/qxThread.h"
#include "sdk/VAQWorker.h"

#include <optional>

namespace vaq {

class CSessionDataReader;

// Idle -> Starting -> Running -> Stopping -> Idle. A session that never runs goes from Starting or Stopping to Idle.
namespace WorkerState {
enum : DWORD
{
    Idle = 1,
    Starting = 2,
    Running = 4,
    Stopping = 8,
};
} // namespace WorkerState

enum class WorkerSubState : DWORD
{
    None = 1,

    // Why it is Stopping.
    Aborted = 2,
    Preempted = 4,

    // What it does while Running.
    Checking = 8,
    Downloading = 16,
    Processing = 32,
};

struct WorkerStatePair
{
    DWORD m_state = WorkerState::Idle;
    WorkerSubState m_subState = WorkerSubState::None;
};

// What the update client's events have told of one session. Of each phase's results, the first holds.
struct SessionProgress
{
    DWORD m_updatesFound = 0;
    DWORD m_checkValue = 0; // Nothing sets it, but the session result carries it.
    DWORD m_downloadCount = 0;
    DWORD m_downloadedCount = 0;
    DWORD m_bytesExpected = 0;
    DWORD m_bytesReceived = 0;
    DWORD m_processCount = 0;
    DWORD m_updateIndex = 0;
    DWORD m_processValues[3] = {};
    HRESULT m_checkResult = E_PENDING;
    HRESULT m_downloadResult = E_PENDING;
    HRESULT m_processResult = E_PENDING;
};

// The engine's one public object: it runs update sessions for a host, and is the update client's two sinks.
//
// A session's thread holds a reference of its own, so the host may let go at any moment; the worker then ends with its
// session, on that thread. m_lock is never held across a call to the host or the update client.
//
// The host is called on the session's thread, and on any other that aborts the update client, should the update client
// report to this worker as it hears the abort: the newcomer that displaces a session aborts it under the gate's locks.
// So Stop waits for the session's thread neither on that thread nor from within any call of this worker to its host or
// to the update client's Abort, whose session may end only once that call returns.
// Elsewhere it waits, and that wait always ends: an abort of a session that is Starting or Running, and every Stop
// whatever the state, set the session's abort event, which ends the session's waits at the gate and an Abort of another
// worker made on its thread; every Stop also sets its stop event, which ends a Stop of another worker made there. These
// are the only waits that another session or a host's call-back can hold open.
class CWorker final : public CObject<IWorker, IUpdateEventSink, IUpdateCallbackSink>, private CThread
{
public:
    explicit CWorker(CSessionGate& gate);

    HRESULT Initialize(IWorkerClient* client) override;
    HRESULT Stop() override;
    HRESULT Start() override;
    HRESULT Abort(DWORD reserved) override;
    HRESULT Reserved7() override { return E_NOTIMPL; }
    HRESULT Reserved8() override { return E_NOTIMPL; }
    HRESULT GetData(const GUID& dataId, DWORD reserved, IKeyValueCollection** data) override;
    HRESULT SetOptionsAndStart(IKeyValueCollection* startOptions) override;

    HRESULT OnEvent(DWORD eventId, IKeyValueCollection* data) override;
    HRESULT OnEventReserved() override { return S_OK; }
    HRESULT OnCallback(DWORD callbackId, IKeyValueCollection* data, DWORD flags) override;

    // Called on the gate's holder. True when it gives way.
    bool PreemptBy(const CWorker* candidate);

private:
    using CThread::Stop;

    static constexpr DWORD kDefaultPriority = 40;
    static constexpr LONG kUnknownCaller = -1;

    struct Session;

    // Marks the calling thread, while it lives, as inside a call of this worker to its host, or to the update client's
    // Abort, which may call the host or this worker in turn. A thread's marks form a chain, since a host may call this
    // worker or another from within, and that one call its host in turn.
    class CHostCall : vaq::CNonCopyable
    {
    public:
        explicit CHostCall(const CWorker& worker) : m_worker(&worker), m_outer(t_innermost) { t_innermost = this; }
        ~CHostCall() { t_innermost = m_outer; }

        static bool IsWithin(const CWorker& worker);

    private:
        static inline thread_local const CHostCall* t_innermost = nullptr;
        const CWorker* m_worker;
        const CHostCall* m_outer;
    };

    // Marks the calling thread, while it lives, as the thread of this worker's session.
    class CSessionThread : vaq::CNonCopyable
    {
    public:
        explicit CSessionThread(const CWorker& worker) : m_outer(std::exchange(t_worker, &worker)) {}
        ~CSessionThread() { t_worker = m_outer; }

        // The abort event and the stop event of the calling thread's session. Elsewhere an event that is never set.
        static const CEvent& Aborted();
        static const CEvent& Stopped();

    private:
        static inline thread_local const CWorker* t_worker = nullptr;
        const CWorker* m_outer;
    };

    // The session that an abort found running.
    struct RunningSession
    {
        ULONGLONG number = 0;
        CEvent startedOrLeft; // Its own.
    };

    // Control: VAQWorker.cpp
    // StartThread takes a reference for the thread before it creates it, and OnThreadEnd drops it as the thread's last
    // use of the worker: that reference keeps every member alive until then. When it is the last one, the worker is
    // destroyed right there, on its own thread, whose Stop does not wait for itself.
    HRESULT StartThread(CRefPtr<IWorkerClient>& stopped);
    void OnThreadEnd() override;
    CRefPtr<IWorkerClient> TakeStoppedClient();
    bool MayWaitForSession();
    bool WaitForSession(const std::shared_ptr<CAutoHandle>& thread);
    std::shared_ptr<CAutoHandle> EndSessionWaits();
    DWORD MarkAborted(RunningSession& found); // Answers the state that it found; `found` only when that is Running.
    HRESULT AbortUpdateClient(RunningSession& session);
    void OnSessionStart();
    CRefPtr<IWorkerClient> GetClient();
    std::optional<GUID> GetClientId();
    LONG GetCallerKind();
    WorkerStatePair GetState();
    WorkerStatePair TransitionState(DWORD fromMask, DWORD to, WorkerSubState subState = WorkerSubState::None);

    // What the host can ask: VAQWorkerStatus.cpp
    HRESULT BuildStatusSnapshot(IKeyValueCollection** snapshot);
    HRESULT BuildStartOptions(IKeyValueCollection** options);

    // The road of a session: VAQWorkerRun.cpp
    DWORD Run() override;
    void OnApartmentFailed(HRESULT hr) override;
    bool BeginSession(Session& session);
    HRESULT OpenSession(Session& session);
    void RunInsideGate(Session& session);
    void ProcessUpdates(Session& session);
    void EndSession(Session& session);
    void ReportEnd(const Session& session, WorkerStatePair finalState);
    void RouteUpdatedComponents(IIndexValueCollection* items);
    void WriteLastCompletionTime();
    static HRESULT SignalUpdatesInstalled();
    HRESULT NotifyClient(IWorkerClient* client, const GUID& notificationId, IKeyValueCollection* data);

    // Filling the bag: VAQWorkerPreparation.cpp, VAQWorkerConnection.cpp
    void PrepareSession(IKeyValueCollection& options, IKeyValueCollection& bag);
    void ApplyClientOptions(IKeyValueCollection& options, IKeyValueCollection& bag);
    HRESULT RegisterCallbackHandler(IKeyValueCollection& bag);
    void ApplyCallerFlag(IKeyValueCollection& bag);
    static HRESULT AddItemName(IKeyValueCollection& options, size_t key, IKeyValueCollection& bag);
    static HRESULT SetBackgroundFlag(DWORD background, IKeyValueCollection& bag);
    static HRESULT ApplySubscriberChannel(IKeyValueCollection& bag);
    static HRESULT SetSessionThreadPriority(DWORD background);
    static bool ReadFeatureItem2();
    static HRESULT ApplyHostOverride(IKeyValueCollection& bag);
    static HRESULT ApplyConnectionSettings(IKeyValueCollection& bag);
    static CRefPtr<IIndexValueCollection> GetOrCreateList(IKeyValueCollection& collection, size_t key);
    static CRefPtr<IKeyValueCollection> GetOrCreateConnection(IKeyValueCollection& bag);

    // The event sink: VAQWorkerEvents.cpp
    HRESULT EnterSessionPhase(WorkerSubState phase, const GUID& notificationId, IKeyValueCollection* data);
    HRESULT NotifyCurrentClient(const GUID& notificationId, IKeyValueCollection* data);
    void OnCheckFinished();
    void OnDownloadSize(IKeyValueCollection* data, bool isAddition);
    void OnDownloadProgress(IKeyValueCollection* data);
    void OnDownloadEnd(IKeyValueCollection* data);
    void OnDownloadFileError(IKeyValueCollection* data);
    void OnUpdateStart();
    void OnProcessingFinish(IKeyValueCollection* data);
    DWORD StoreIfPresent(DWORD& counter, IKeyValueCollection* data, size_t key);
    HRESULT SetResultIfUnset(HRESULT& result, HRESULT value);
    DWORD LockedLoad(const DWORD& counter);
    void LockedStore(DWORD& counter, DWORD value);

    // The callback sink, and the flavours of definitions: VAQWorkerCallbacks.cpp
    void OnPostSession(IKeyValueCollection& data);
    void CheckDefaultDefinitions(IKeyValueCollection& data, IValueCollection& components);
    static void OnComponentSync(IKeyValueCollection& data);
    static HRESULT SyncDefinitionsComponent(IKeyValueCollection& data, const CStringW& componentId);
    static bool OnUpdateAvailable(IKeyValueCollection* data);
    static bool GetPostSessionContentName(IKeyValueCollection& data, CStringW& name);
    static bool IsManagedByDefinitionsManager(const CStringW& contentName);
    static void ReadDefaultDefinitionsType(CStringW& type);

    // After the run: VAQWorkerPings.cpp
    void SendSessionPings(HRESULT sessionResult);
    HRESULT SendExtraPing(HRESULT sessionResult, LONG callerKind) const;
    bool ShouldSendFailurePing() const;
    static bool MarkHttpsMigrationReported();
    static bool ReportQualifiedError(HRESULT sessionResult);

    // The result: VAQWorkerResult.cpp, VAQWorkerPublication.cpp
    CRefPtr<IKeyValueCollection> BuildSessionResult(IKeyValueCollection* bag, HRESULT sessionResult);
    CRefPtr<IKeyValueCollection> ComposeSessionResult(IKeyValueCollection* bag, HRESULT sessionResult);
    void AddBagToResult(IKeyValueCollection& bag, IKeyValueCollection& result);
    static CRefPtr<IIndexValueCollection> GetUpdatedItems(IKeyValueCollection* bag);
    static HRESULT PublishSessionEvent(IKeyValueCollection& result);
    static DWORD ClassifyOutcome(const CSessionDataReader& session);

    CSessionGate& m_gate;

    // Guards the next nine. The three events below are made, reset and duplicated under it, and the first two set; an
    // Abort takes the update client's session under it, while that is still the session that it aborts.
    CCriticalSection m_lock;
    CRefPtr<IWorkerClient> m_client;
    bool m_creatingThread = false;     // Start is making the session's thread.
    bool m_threadOwnsEnd = false;      // A session's thread has started, and has not yet taken what Stop left it.
    bool m_releaseClientAtEnd = false; // Stop was called where it could not wait for the session's thread.
    WorkerStatePair m_statePair;
    SessionProgress m_progress;
    bool m_updateClientStarted = false; // Of this session.
    bool m_abortAtStart = false;        // An abort that came before the update client could hear it.
    ULONGLONG m_sessionNumber = 0;      // Counted up by each Start.

    // Set when an abort reaches a session, Starting or Running, and by every Stop; reset as Start leaves Idle, before
    // anything can abort the new session. No Start comes while the thread lives, so a Stop ends its waits to the last.
    CEvent m_abortedEvent{false};
    // Set by every Stop and by nothing else, and reset with the abort event. A Stop of another worker made on the
    // session's thread gives up waiting for that worker's thread once it is set; after a mere abort it still waits.
    CEvent m_stoppedEvent{false};
    // Made anew, clear, by each Start, and set once that session's update client has started or the session has left
    // the gate. An Abort waits for the one of the session that it found running, and for no later one.
    CEvent m_startedOrLeftEvent{true};

    // Set by the host's threads. Like the options and the HTTPS failure below, they outlast a session.
    std::atomic<bool> m_abortRequested = false;
    std::atomic<bool> m_startTag = false;
    std::atomic<bool> m_interactive = false;

    // The rest belongs to the session's thread. Other workers read the priority, but only while this one has the gate.
    DWORD m_priority = kDefaultPriority;
    DWORD m_background = 0;
    bool m_rebootPromptEnabled = true;
    bool m_updateAvailable = false;
    bool m_noHttpsFailure = true;
    DWORD m_httpsFailureCode = 0;

    CUpdateClientProxy m_updateClient;
    ComponentGroupSet m_componentGroups;
    CCallbackDataHandler m_callbackData;
};

} // namespace vaq
