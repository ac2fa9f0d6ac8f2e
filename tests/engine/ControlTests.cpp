// Starting, aborting, stopping and releasing a worker, and two workers at the gate.

#include "tests/engine/EngineTest.h"
#include "tests/probes/AllocationSpy.h"

#include <atomic>
#include <list>

namespace vaq::test {
namespace {

// Calls `before` once, as the watched thread is about to block in one of the engine's waits, and `after`, when given,
// as that wait has ended.
class CBlockingWaitProbe : CNonCopyable
{
public:
    CBlockingWaitProbe(HMODULE engine, std::function<void()> before, std::function<void()> after = {})
        : m_hook(engine, "WaitForMultipleObjectsEx", &Wait)
    {
        s_before = std::move(before);
        s_after = std::move(after);
    }
    ~CBlockingWaitProbe() { s_thread = 0; }

    // Watches the calling thread until it blocks.
    static void WatchThisThread() { s_thread = GetCurrentThreadId(); }

private:
    static DWORD WINAPI Wait(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs, BOOL alertable)
    {
        const auto wait = REAL("kernel32", WaitForMultipleObjectsEx);
        if (timeoutMs == INFINITE && s_thread == GetCurrentThreadId()) {
            if (const DWORD result = wait(count, handles, waitAll, 0, alertable); result != WAIT_TIMEOUT) {
                return result;
            }
            s_thread = 0;
            s_before();
            const DWORD result = wait(count, handles, waitAll, timeoutMs, alertable);
            if (s_after) {
                s_after();
            }
            return result;
        }
        return wait(count, handles, waitAll, timeoutMs, alertable);
    }

    static inline std::atomic<DWORD> s_thread = 0;
    static inline std::function<void()> s_before;
    static inline std::function<void()> s_after;
    CImportHook m_hook;
};

// Tells when a thread of the engine has reached its very end, past its last use of the worker, and may keep it there
// until it is let go.
class CThreadEndProbe : CNonCopyable
{
public:
    CThreadEndProbe(HMODULE engine, bool keepsThere) : m_hook(engine, "FreeLibraryAndExitThread", &Exit)
    {
        s_reached.Reset();
        keepsThere ? s_mayExit.Reset() : s_mayExit.Set();
    }
    ~CThreadEndProbe() { s_mayExit.Set(); }

    static CEvent& Reached() { return s_reached; }
    static void Forget() { s_reached.Reset(); }
    static void LetGo() { s_mayExit.Set(); }

private:
    static void WINAPI Exit(HMODULE module, DWORD exitCode)
    {
        s_reached.Set();
        WaitForSingleObject(s_mayExit.GetHandle(), kPatienceMs);
        REAL("kernel32", FreeLibraryAndExitThread)(module, exitCode);
    }

    static inline CEvent s_reached{false};
    static inline CEvent s_mayExit{true};
    CImportHook m_hook;
};

// Keeps the watched thread as it lets go of the first critical section that it enters once watched, past its last
// hold of it, until it is let go.
class CLockReleaseProbe : CNonCopyable
{
public:
    explicit CLockReleaseProbe(HMODULE engine)
        : m_entering(engine, "TryEnterCriticalSection", &TryEnter), m_leaving(engine, "LeaveCriticalSection", &Leave)
    {
        s_kept.Reset();
        s_mayGo.Reset();
    }
    ~CLockReleaseProbe() { s_mayGo.Set(); }

    static void WatchThisThread()
    {
        s_section = nullptr;
        s_thread = GetCurrentThreadId();
    }
    static CEvent& Kept() { return s_kept; }
    static void LetGo() { s_mayGo.Set(); }

private:
    static BOOL WINAPI TryEnter(CRITICAL_SECTION* section)
    {
        CRITICAL_SECTION* none = nullptr;
        if (s_thread == GetCurrentThreadId()) {
            s_section.compare_exchange_strong(none, section);
        }
        return REAL("kernel32", TryEnterCriticalSection)(section);
    }

    static void WINAPI Leave(CRITICAL_SECTION* section)
    {
        REAL("kernel32", LeaveCriticalSection)(section);
        const bool released = section->OwningThread != ULongToHandle(GetCurrentThreadId());
        if (s_thread == GetCurrentThreadId() && section == s_section && released) {
            s_thread = 0;
            s_kept.Set();
            WaitForSingleObject(s_mayGo.GetHandle(), kPatienceMs);
        }
    }

    static inline std::atomic<DWORD> s_thread = 0;
    static inline std::atomic<CRITICAL_SECTION*> s_section = nullptr;
    static inline CEvent s_kept{false};
    static inline CEvent s_mayGo{false};
    CImportHook m_entering;
    CImportHook m_leaving;
};

class ControlTest : public EngineTest
{
protected:
    // Set when the call is made.
    CEvent& Watch(const std::wstring& call)
    {
        CEvent& event = m_events.emplace_back(false);
        m_stage.On(call, [&event](IBase*) { return event.Set() ? S_OK : E_FAIL; });
        return event;
    }

    // Starts the "Host" session, and returns when it is inside its run.
    void StartAndHold(bool started)
    {
        started ? Script().Start().Wait(m_hold) : Script().Wait(m_hold).Start();
        m_session.Start();
        ASSERT_TRUE(Await(m_hold.reached));
    }

    // Returns when the session is about to ask at the gate.
    void StartUpToTheGate(const Session& session)
    {
        CEvent& atGate = Watch(L"DvnClient.SetEventSink(sink)");
        session.Start();
        ASSERT_TRUE(Await(atGate));
    }

    Texts Told(const std::wstring& host) const
    {
        Texts calls = m_stage.Calls(host + L".");
        std::ranges::for_each(calls, [&](std::wstring& call) { call.erase(0, host.size() + 1); });
        return calls;
    }

    static Texts EndingWith(const wchar_t* report)
    {
        return {L"Started()", L"SessionStart()", L"SessionEnd()", report};
    }

    ULONGLONG ReferencesToHost() const
    {
        m_session.host->AddRef();
        return m_session.host->Release();
    }

    Hold m_hold;
    std::list<CEvent> m_events;
};

TEST_F(ControlTest, RefusesWhatItCannotDo)
{
    IWorker& worker = *m_session.worker;
    IKeyValueCollection* data = nullptr;
    EXPECT_EQ(worker.Initialize(nullptr), E_INVALIDARG);
    EXPECT_EQ(worker.Reserved7(), E_NOTIMPL);
    EXPECT_EQ(worker.Reserved8(), E_NOTIMPL);
    EXPECT_EQ(worker.GetData(OBJID_Worker, 0, &data), E_NOTIMPL);
    EXPECT_EQ(worker.GetData(DATAID_Status, 0, nullptr), E_UNEXPECTED);
    EXPECT_EQ(worker.GetData(DATAID_StartOptions, 0, nullptr), E_UNEXPECTED);
    EXPECT_EQ(worker.Abort(0), S_OK);
    EXPECT_EQ(TakeReportCodes(), Texts(2, L"0 8000FFFF 0"));

    m_stage.On(L"Host.Succeeded", [&](IBase*) {
        EXPECT_EQ(worker.Start(), E_UNEXPECTED);
        return S_OK;
    });
    StartAndHold(/*started=*/true);
    EXPECT_EQ(worker.Start(), E_UNEXPECTED);
    m_hold.resumed.Set();
    m_session.AwaitEnd();
    EXPECT_EQ(Told(L"Host"), EndingWith(L"Succeeded(0x0)"));
    EXPECT_EQ(TakeReportCodes(), Texts(2, L"0 8000FFFF 0"));
}

TEST_F(ControlTest, StopAbortsWaitsAndLetsGoOfTheHost)
{
    StartAndHold(/*started=*/true);
    EXPECT_EQ(m_session.worker->Stop(), S_OK);
    EXPECT_EQ(Told(L"Host"), EndingWith(L"Aborted(0x80004004)"));
    EXPECT_EQ(ReferencesToHost(), 1U);

    m_stage.ForgetCalls();
    m_session.Start();
    m_session.worker->Stop();
    EXPECT_EQ(m_stage.Calls(), Texts{});
}

TEST_F(ControlTest, AbortBeforeTheGateSkipsTheRun)
{
    m_stage.On(L"Host.SessionStart", [&](IBase*) {
        CBackground([&] { EXPECT_EQ(m_session.worker->Abort(0), S_OK); }).Join();
        return S_OK;
    });
    Run();
    EXPECT_EQ(Told(L"Host"), EndingWith(L"Aborted(0x0)"));
    EXPECT_EQ(Calls({L"DvnClient.Run", L"DvnClient.Abort", L"Pings.Submit"}), Texts{});
}

TEST_F(ControlTest, AbortWaitsForTheUpdateClientToStartAndAnswersItsResult)
{
    Hold afterStart;
    Script().Wait(m_hold).Event(EventQuickCheckStart).Start().Wait(afterStart);
    m_stage.Answer(L"DvnClient.Abort", E_PENDING);
    m_session.Start();
    ASSERT_TRUE(Await(m_hold.reached));

    CBackground aborting([&] { EXPECT_EQ(m_session.worker->Abort(0), E_PENDING); });
    m_hold.resumed.Set();
    m_session.AwaitEnd();
    EXPECT_EQ(Calls({L"Host.CheckStarted", L"DvnClient.Abort", L"Host.Aborted"}),
              (Texts{L"Host.CheckStarted()", L"DvnClient.Abort()", L"Host.Aborted(0x80004004)"}));
}

// Once the session that it found running has left, the abort waits for nothing: not for the start of the next holder.
TEST_F(ControlTest, AbortOfASessionThatLeavesBeforeItsStartWaitsForNoOtherSession)
{
    Script().Wait(m_hold).Finish(E_FAIL);
    m_session.Start();
    ASSERT_TRUE(Await(m_hold.reached));
    Hold nextHolder;
    Script(L"Third").Wait(nextHolder).Start();
    const Session third = NewSession(L"Third");
    const CBlockingWaitProbe probe(m_engine->GetHandle(), [&] {
        m_hold.resumed.Set();
        m_session.AwaitEnd();
        third.Start();
        EXPECT_TRUE(Await(nextHolder.reached));
    });
    CEvent aborted(false);
    CBackground aborting([&] {
        probe.WatchThisThread();
        EXPECT_EQ(m_session.worker->Abort(0), S_FALSE);
        aborted.Set();
    });
    EXPECT_TRUE(Await(aborted));
    EXPECT_EQ(m_stage.Calls(L"DvnClient.Abort"), Texts{});

    nextHolder.resumed.Set();
    aborting.Join();
    third.AwaitEnd();
    EXPECT_EQ(FinalReport(), L"Aborted(0x80004005)");
    EXPECT_EQ(FinalReport(L"Third"), L"Succeeded(0x0)");
}

// Code that runs within Start on the host's thread may abort the session that Start begins: it then never waits at
// the gate.
TEST_F(ControlTest, AbortFromWithinStartReachesTheSessionThatItBegins)
{
    static std::atomic<DWORD> starter = 0;
    static IWorker* worker = nullptr;
    Hold holder;
    Script(L"Other").Wait(holder).Start();
    const Session other = NewSession(L"Other");
    other.Start();
    ASSERT_TRUE(Await(holder.reached));
    {
        const CImportHook locking(
            m_engine->GetHandle(), "TryEnterCriticalSection", +[](CRITICAL_SECTION* section) {
                static bool inside = false;
                if (starter == GetCurrentThreadId() && !std::exchange(inside, true)) {
                    worker->Abort(0);
                    inside = false;
                }
                return REAL("kernel32", TryEnterCriticalSection)(section);
            });
        worker = m_session.worker.Get();
        starter = GetCurrentThreadId();
        EXPECT_EQ(m_session.worker->Start(), S_OK);
        starter = 0;
    }
    m_session.AwaitEnd();
    EXPECT_EQ(Told(L"Host"), EndingWith(L"Aborted(0x0)"));

    holder.resumed.Set();
    other.AwaitEnd();
    EXPECT_EQ(FinalReport(L"Other"), L"Succeeded(0x0)");
}

TEST_F(ControlTest, AbortAfterTheRunChangesNothing)
{
    m_stage.On(L"DvnClient.SetEventSink(null)", [&](IBase*) { return m_session.worker->Abort(0); });
    Run();
    EXPECT_EQ(FinalReport(), L"Succeeded(0x0)");
}

TEST_F(ControlTest, AbortAndStopOnTheSessionsOwnThreadNeverWait)
{
    for (const bool stop : {false, true}) {
        for (const bool beforeStart : {false, true}) {
            SCOPED_TRACE(testing::Message() << "stop " << stop << ", before the start " << beforeStart);
            m_stage.On(L"Host.CheckStarted", [&](IBase*) {
                EXPECT_EQ(stop ? m_session.worker->Stop() : m_session.worker->Abort(0), S_OK);
                EXPECT_EQ(m_stage.Calls(L"DvnClient.Abort").size(), beforeStart ? 0U : 1U);
                return S_OK;
            });
            CScript& script = Script();
            beforeStart ? script.Event(EventQuickCheckStart).Start() : script.Start().Event(EventQuickCheckStart);
            script.Wait(m_hold);
            m_session.worker->Initialize(m_session.host);
            Run();
            EXPECT_EQ(m_stage.Calls(L"DvnClient.Abort").size(), 1U);
            EXPECT_EQ(FinalReport(), L"Aborted(0x80004004)");
            EXPECT_EQ(m_stage.Calls(L"Pings.Submit(8901, 0, a=0,").size(), 1U) << "The host is known to the end";
            EXPECT_EQ(ReferencesToHost(), stop ? 1U : 2U);
        }
    }
}

// The displaced session's update client reports as it hears the abort, on the newcomer's thread, which holds the gate.
TEST_F(ControlTest, StopWithinANotificationOnTheNewcomersThreadDoesNotWait)
{
    StartAndHold(/*started=*/true);
    m_stage.On(L"DvnClient.Abort", [&](IBase*) {
        return Query<IUpdateEventSink>(m_session.worker)->OnEvent(EventQuickCheckStart, nullptr);
    });
    m_stage.On(L"Host.CheckStarted", [&](IBase*) {
        EXPECT_EQ(m_session.worker->Stop(), S_OK);
        return S_OK;
    });
    NewSession(L"Other", 41).Run();
    m_session.AwaitEnd();
    EXPECT_EQ(Told(L"Host"),
              (Texts{L"Started()", L"SessionStart()", L"CheckStarted()", L"SessionEnd()", L"Skipped(0, 10)"}));
    EXPECT_EQ(FinalReport(L"Other"), L"Succeeded(0x0)");
    EXPECT_EQ(ReferencesToHost(), 1U);
}

// The host hears of the check from within its own Abort, lets the run end, and stops the worker once the session's
// thread is at its very end, when that thread has already let go of what it had.
TEST_F(ControlTest, StopThatMayNotWaitAtTheVeryEndOfTheSessionsThreadLetsGoOfTheHost)
{
    const CThreadEndProbe threadEnd(m_engine->GetHandle(), /*keepsThere=*/true);
    StartAndHold(/*started=*/true);
    m_stage.On(L"DvnClient.Abort", [&](IBase*) {
        return Query<IUpdateEventSink>(m_session.worker)->OnEvent(EventQuickCheckStart, nullptr);
    });
    m_stage.On(L"Host.CheckStarted", [&](IBase*) {
        m_hold.resumed.Set();
        EXPECT_TRUE(Await(threadEnd.Reached()));
        EXPECT_EQ(m_session.worker->Stop(), S_OK);
        threadEnd.LetGo();
        return S_OK;
    });
    EXPECT_EQ(m_session.worker->Abort(0), S_OK);
    EXPECT_EQ(FinalReport(), L"Aborted(0x0)");
    EXPECT_EQ(ReferencesToHost(), 1U);
}

// It ends as one that failed before it reached the update client: with its result, and a global event.
TEST_F(ControlTest, SessionThatCannotEnterItsApartmentEndsAndTheNextOneRuns)
{
    static CEvent entering(false);
    static CEvent mayFail(false);
    Record ended;
    m_stage.On(L"Host.SessionEnd", [&](IBase* result) { return ended = Query<IKeyValueCollection>(result), S_OK; });
    const std::wstring& published = Capture(L"qxGEvt.SubmitEvent");
    for (const bool abort : {false, true}) {
        SCOPED_TRACE(testing::Message() << "abort " << abort);
        m_stage.ForgetCalls();
        entering.Reset();
        mayFail.Reset();
        {
            const CImportHook refusal(
                m_engine->GetHandle(), "CoInitializeEx", +[](void*, DWORD) {
                    entering.Set();
                    WaitForSingleObject(mayFail.GetHandle(), kPatienceMs);
                    return E_OUTOFMEMORY;
                });
            m_session.Start();
            ASSERT_TRUE(Await(entering));
            EXPECT_TRUE(!abort || m_session.worker->Abort(0) == S_OK);
            mayFail.Set();
            ASSERT_NO_FATAL_FAILURE(m_session.AwaitEnd());
        }
        EXPECT_EQ(Told(L"Host"), (Texts{L"Started()", L"SessionStart()", L"SessionEnd()",
                                        abort ? L"Aborted(0x8007000E)" : L"Failed(0x8007000E)"}));
        EXPECT_EQ(m_stage.Calls(L"DvnClient."), Texts{});
        EXPECT_EQ(m_stage.Calls(L"Options."), (Texts{L"Options.GetOptions()", L"Options.GetClientId()"}));
        LONG result = 0;
        EXPECT_TRUE(ended && ended->GetLong(SessionResultKey::Result, &result) && result == E_OUTOFMEMORY);
        EXPECT_EQ(m_stage.Calls(L"qxGEvt.SubmitEvent").size(), 1U);
        EXPECT_EQ(published, L"{0=0u, 1=0u, 2=5u, 3=[]}");

        Run();
        EXPECT_EQ(Told(L"Host"), EndingWith(L"Succeeded(0x0)"));
    }
}

// Code that Start runs may abort or stop the worker whose session Start begins. When its thread cannot be created, the
// worker is Idle all the same, and its next Start, from another thread, runs a session.
TEST_F(ControlTest, StartWhoseThreadCannotBeCreatedLeavesTheWorkerIdle)
{
    using Within = HRESULT (*)(IWorker&);
    static constexpr std::pair<const char*, Within> kWithinStart[] = {
        {"nothing", [](IWorker&) { return S_OK; }},
        {"an abort", [](IWorker& worker) { return worker.Abort(0); }},
        {"a stop", [](IWorker& worker) { return worker.Stop(); }},
    };
    static IWorker* worker = nullptr;
    static Within within = nullptr;
    worker = m_session.worker.Get();
    for (const auto& [name, call] : kWithinStart) {
        SCOPED_TRACE(testing::Message() << "within Start " << name);
        within = call;
        {
            const CImportHook refusal(
                m_engine->GetHandle(), "_beginthreadex", +[] {
                    EXPECT_EQ(within(*worker), S_OK);
                    return uintptr_t{0};
                });
            EXPECT_EQ(m_session.worker->Start(), E_FAIL);
        }
        Record status;
        ASSERT_EQ(m_session.worker->GetData(DATAID_Status, 0, status.Put()), S_OK);
        EXPECT_EQ(Describe(status, StatusKey::State), L"1");
        ASSERT_EQ(m_session.worker->Initialize(m_session.host), S_OK); // A Stop has let go of the host.
        CBackground([&] { Run(); }).Join();
        EXPECT_EQ(Told(L"Host"), EndingWith(L"Succeeded(0x0)"));
    }
}

// Code that Start runs as the thread cannot be created lets go of the worker, after an abort or a stop or alone. Start
// returns all the same, and nothing touches the worker once it is freed.
TEST_F(ControlTest, HostMayLetGoOfTheWorkerFromWithinAStartWhoseThreadCannotBeCreated)
{
    using Within = void (*)(IWorker&);
    static constexpr std::pair<const char*, Within> kWithinStart[] = {
        {"nothing", [](IWorker&) {}},
        {"an abort", [](IWorker& worker) { EXPECT_EQ(worker.Abort(0), S_OK); }},
        {"a stop", [](IWorker& worker) { EXPECT_EQ(worker.Stop(), S_OK); }},
    };
    static IWorker* worker = nullptr;
    static Within within = nullptr;
    Run(); // Makes the engine's services, which live as long as it does.
    const DWORD before = m_engine->GetObjectCount();
    for (const auto& [name, call] : kWithinStart) {
        SCOPED_TRACE(testing::Message() << "within Start " << name << ", then a release");
        Session session = NewSession(L"Other");
        worker = session.worker.Detach();
        within = call;
        CAllocationSpy spy(m_engine->GetHandle());
        spy.KeepFreedBlocks();
        {
            const CImportHook refusal(
                m_engine->GetHandle(), "_beginthreadex", +[] {
                    within(*worker);
                    EXPECT_NE(worker->Release(), 0U) << "Start's thread is yet to be let go of";
                    return uintptr_t{0};
                });
            EXPECT_EQ(worker->Start(), E_FAIL);
        }
        EXPECT_EQ(spy.CountFreedBlocksWritten(), 0U);
        EXPECT_EQ(m_engine->GetObjectCount(), before);
    }
}

// Code that Start runs as it makes the session's thread stops the worker, and may hand it its client again. The thread
// is made all the same: its session ends as aborted, without a run, and the thread lets go of the client that the Stop
// left it, and of none that the host handed over since.
TEST_F(ControlTest, StopFromWithinAThreadCreationThatSucceedsAbortsTheSessionThatItBegins)
{
    static Session* session = nullptr;
    static bool initializes = false;
    session = &m_session;
    for (const bool initialize : {false, true}) {
        SCOPED_TRACE(testing::Message() << "and the client again " << initialize);
        m_stage.ForgetCalls();
        initializes = initialize;
        {
            const CImportHook creation(
                m_engine->GetHandle(), "_beginthreadex",
                +[](void* security, unsigned stack, _beginthreadex_proc_type body, void* argument, unsigned flags,
                    unsigned* id) {
                    EXPECT_EQ(session->worker->Stop(), S_OK);
                    EXPECT_TRUE(!initializes || session->worker->Initialize(session->host) == S_OK);
                    return REAL("msvcrt", _beginthreadex)(security, stack, body, argument, flags, id);
                });
            EXPECT_EQ(m_session.worker->Start(), S_OK);
        }
        m_session.AwaitEnd();
        EXPECT_EQ(Told(L"Host"), EndingWith(L"Aborted(0x0)"));
        EXPECT_EQ(m_stage.Calls(L"DvnClient.Run"), Texts{});
        EXPECT_EQ(ReferencesToHost(), initialize ? 2U : 1U);
        ASSERT_EQ(m_session.worker->Initialize(m_session.host), S_OK);
    }
    Run();
    EXPECT_EQ(FinalReport(), L"Succeeded(0x0)");
}

// Code that Start runs as it lets the session's thread go stops the worker. That thread exists by then, and needs the
// lock that Start holds: the Stop does not wait for it, whether or not it runs yet, and its session ends as aborted.
TEST_F(ControlTest, StopFromWithinTheResumptionOfTheSessionsThreadDoesNotWaitForIt)
{
    static Session* session = nullptr;
    static std::atomic<DWORD> stopping = 0; // The thread whose blocking waits are refused, and told of.
    static bool waited = false;
    static bool resumesFirst = false;
    session = &m_session;
    for (const bool resumeFirst : {false, true}) {
        SCOPED_TRACE(testing::Message() << "the thread resumed before the stop " << resumeFirst);
        m_stage.ForgetCalls();
        resumesFirst = resumeFirst;
        waited = false;
        {
            const CImportHook refusal(
                m_engine->GetHandle(), "WaitForMultipleObjectsEx",
                +[](DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs, BOOL alertable) {
                    if (timeoutMs == INFINITE && stopping == GetCurrentThreadId()) {
                        waited = true;
                        return WAIT_FAILED;
                    }
                    return REAL("kernel32", WaitForMultipleObjectsEx)(count, handles, waitAll, timeoutMs, alertable);
                });
            const CImportHook resumption(
                m_engine->GetHandle(), "ResumeThread", +[](HANDLE thread) {
                    const auto resume = REAL("kernel32", ResumeThread);
                    const DWORD count = resumesFirst ? resume(thread) : 0;
                    stopping = GetCurrentThreadId();
                    EXPECT_EQ(session->worker->Stop(), S_OK);
                    stopping = 0;
                    return resumesFirst ? count : resume(thread);
                });
            EXPECT_EQ(m_session.worker->Start(), S_OK);
        }
        EXPECT_FALSE(waited) << "The Stop waited for the thread that its Start is making";
        m_session.AwaitEnd();
        EXPECT_EQ(Told(L"Host"), EndingWith(L"Aborted(0x0)"));
        EXPECT_EQ(ReferencesToHost(), 1U);
        ASSERT_EQ(m_session.worker->Initialize(m_session.host), S_OK);
    }
    Run();
    EXPECT_EQ(FinalReport(), L"Succeeded(0x0)");
}

TEST_F(ControlTest, HostMayReleaseTheWorkerAtAnyMoment)
{
    Install({{L"warm-up"}});
    const DWORD before = m_engine->GetObjectCount();
    for (const wchar_t* moment : {L"Other.Started", L"DvnClient.Run", L"Other.CheckStarted", L"DvnClient.Close",
                                  L"Other.SessionEnd", L"Other.Succeeded"}) {
        SCOPED_TRACE(testing::Message() << moment);
        Script(L"Other").Start().Install({{L"one"}});
        Session session = NewSession(L"Other");
        IWorker* worker = session.worker.Detach();
        m_stage.On(moment, [&](IBase*) { return worker->Release() != 0 ? S_OK : E_FAIL; });
        ASSERT_EQ(worker->Start(), S_OK);
        session.AwaitEnd();
        m_stage.ForgetRules();
        EXPECT_EQ(FinalReport(L"Other"), L"Succeeded(0x0)");
        EXPECT_EQ(m_engine->GetObjectCount(), before);
    }
}

// The host lets go of the worker from within each call that its Abort or Stop lets out: the update client's Abort, the
// notification that this leads to on the same thread, and those of the session's thread, which Stop waits for. It may
// first stop the worker there, and let the session's thread end. Nothing touches the worker once it is freed.
TEST_F(ControlTest, HostMayLetGoOfTheWorkerFromWithinEachCallThatItsAbortOrStopLetsOut)
{
    const CThreadEndProbe threadEnd(m_engine->GetHandle(), /*keepsThere=*/false);
    {
        Hold warmUp;
        Script(L"Other").Start().Wait(warmUp);
        const Session aborted = NewSession(L"Other");
        aborted.Start();
        ASSERT_TRUE(Await(warmUp.reached));
        EXPECT_EQ(aborted.worker->Stop(), S_OK);
    }
    const DWORD before = m_engine->GetObjectCount();
    const struct
    {
        const wchar_t* moment;
        bool stop;        // Stop in place of Abort.
        bool stopsWithin; // The host stops the worker before it lets go.
        bool endsWithin;  // And lets the session's thread end, on a thread other than the session's.
    } cases[] = {
        {L"DvnClient.Abort", false, false, false},    {L"DvnClient.Abort", false, false, true},
        {L"DvnClient.Abort", false, true, true},      {L"DvnClient.Abort", true, false, false},
        {L"DvnClient.Abort", true, false, true},      {L"DvnClient.Abort", true, true, true},
        {L"Other.CheckStarted", false, false, false}, {L"Other.CheckStarted", false, false, true},
        {L"Other.CheckStarted", false, true, false},  {L"Other.CheckStarted", false, true, true},
        {L"Other.CheckStarted", true, false, false},  {L"Other.CheckStarted", true, true, true},
        {L"Other.SessionEnd", false, false, false},   {L"Other.SessionEnd", true, false, false},
        {L"Other.SessionEnd", true, true, false},     {L"Other.Aborted", false, false, false},
        {L"Other.Aborted", true, false, false},       {L"Other.Aborted", true, true, false},
    };
    for (const auto& [moment, stop, stopsWithin, endsWithin] : cases) {
        SCOPED_TRACE(testing::Message() << moment << ", stop " << stop << ", stops within " << stopsWithin
                                        << ", ends within " << endsWithin);
        m_stage.ForgetRules();
        m_stage.ForgetCalls();
        threadEnd.Forget();
        Hold hold;
        Script(L"Other").Start().Wait(hold);
        Session session = NewSession(L"Other");
        IWorker* worker = session.worker.Detach();
        IUpdateEventSink* sink = Query<IUpdateEventSink>(worker).Get();
        CAllocationSpy spy(m_engine->GetHandle());
        ASSERT_EQ(worker->Start(), S_OK);
        ASSERT_TRUE(Await(hold.reached));
        spy.KeepFreedBlocks();
        const auto letGo = [&, stopsWithin, endsWithin] {
            if (stopsWithin) {
                hold.resumed.Set();
                EXPECT_EQ(worker->Stop(), S_OK);
            }
            worker->Release();
            if (endsWithin) {
                hold.resumed.Set();
                EXPECT_TRUE(Await(threadEnd.Reached()));
            }
        };
        const std::wstring at = moment;
        m_stage.On(L"DvnClient.Abort", [&, at](IBase*) {
            sink->OnEvent(EventQuickCheckStart, nullptr);
            if (at == L"DvnClient.Abort") {
                letGo();
            }
            return S_OK;
        });
        if (at != L"DvnClient.Abort") {
            m_stage.On(moment, [&](IBase*) { return letGo(), S_OK; });
        }
        EXPECT_EQ(stop ? worker->Stop() : worker->Abort(0), S_OK);
        ASSERT_TRUE(Await(threadEnd.Reached()));
        session.AwaitEnd();
        EXPECT_EQ(FinalReport(L"Other").rfind(L"Aborted(", 0), 0U) << FinalReport(L"Other");
        EXPECT_EQ(m_stage.Calls(L"Other.CheckStarted").size(), 1U);
        EXPECT_EQ(m_engine->GetObjectCount(), before);
        EXPECT_EQ(GetModuleHandleW(L"DvnClient.dll"), nullptr);
        EXPECT_EQ(spy.CountFreedBlocksWritten(), 0U);
    }
}

TEST_F(ControlTest, SessionsThreadKeepsTheDllLoadedUntilItEnds)
{
    StartAndHold(/*started=*/true);
    m_session.worker.Reset();
    m_engine.reset();
    EXPECT_NE(GetModuleHandleW(L"VAQEngine.dll"), nullptr);

    m_hold.resumed.Set();
    m_session.AwaitEnd();
    EXPECT_EQ(FinalReport(), L"Succeeded(0x0)");
    EXPECT_EQ(GetModuleHandleW(L"VAQEngine.dll"), nullptr);
    EXPECT_EQ(GetModuleHandleW(L"DvnClient.dll"), nullptr);
}

TEST_F(ControlTest, NewcomerWithoutAHigherPriorityIsSkipped)
{
    StartAndHold(/*started=*/true);
    for (const DWORD priority : {40, 39}) {
        m_stage.ForgetCalls();
        NewSession(L"Other", priority).Run();
        EXPECT_EQ(Told(L"Other"), EndingWith(L"Skipped(0, 10)"));
        EXPECT_EQ(Calls({L"DvnClient.Run", L"DvnClient.Abort", L"Pings.Submit"}), Texts{});
    }
    m_hold.resumed.Set();
    m_session.AwaitEnd();
    EXPECT_EQ(FinalReport(), L"Succeeded(0x0)");
}

TEST_F(ControlTest, HigherPriorityDisplacesTheRunningSession)
{
    StartAndHold(/*started=*/true);
    NewSession(L"Other", 41).Run();
    m_session.AwaitEnd();
    EXPECT_EQ(Told(L"Host"), EndingWith(L"Skipped(0, 10)"));
    EXPECT_EQ(Told(L"Other"), EndingWith(L"Succeeded(0x0)"));
    EXPECT_EQ(Calls({L"DvnClient.Run", L"DvnClient.Abort", L"DvnClient.Return"}),
              (Texts{L"DvnClient.Run()", L"DvnClient.Abort()", L"DvnClient.Return()", L"DvnClient.Run()",
                     L"DvnClient.Return()"}));
}

// The newcomer aborts the holder's update client under the gate's locks, and that client stops the holder there, and
// may let go of it too. The Stop does not wait for the holder's thread, which needs the gate to end: both sessions end,
// the holder's host is let go of once, and the holder's next session runs.
TEST_F(ControlTest, StopOfTheDisplacedWorkerFromWithinItsUpdateClientsAbortDoesNotWait)
{
    for (const bool release : {false, true}) {
        SCOPED_TRACE(testing::Message() << "and a release " << release);
        m_stage.ForgetCalls();
        m_hold.reached.Reset();
        Session holder = NewSession(L"Host");
        IWorker* const worker = release ? holder.worker.Detach() : holder.worker.Get();
        Script().Start().Wait(m_hold);
        ASSERT_EQ(worker->Start(), S_OK);
        ASSERT_TRUE(Await(m_hold.reached));
        bool first = true;
        m_stage.On(L"DvnClient.Abort", [&](IBase*) {
            if (std::exchange(first, false)) {
                EXPECT_EQ(worker->Stop(), S_OK);
                EXPECT_TRUE(!release || worker->Release() != 0U) << "Its session's thread holds it";
            }
            return S_OK;
        });
        const Session other = NewSession(L"Other", 41);
        other.Run();
        holder.AwaitEnd();
        m_stage.ForgetRules();
        EXPECT_EQ(Told(L"Host"), EndingWith(L"Skipped(0, 10)"));
        EXPECT_EQ(FinalReport(L"Other"), L"Succeeded(0x0)");
        holder.host->AddRef();
        EXPECT_EQ(holder.host->Release(), 1U);
        if (!release) {
            ASSERT_EQ(worker->Initialize(holder.host), S_OK);
            m_stage.ForgetCalls();
            Script().Start();
            holder.Run();
            EXPECT_EQ(FinalReport(), L"Succeeded(0x0)");
        }
    }
}

TEST_F(ControlTest, NewcomerAbortedBeforeTheGateDisplacesNobody)
{
    StartAndHold(/*started=*/true);
    const Session other = NewSession(L"Other", 41);
    m_stage.On(L"DvnClient.SetEventSink(sink)", [&](IBase*) { return other.worker->Abort(0); });
    other.Run();
    EXPECT_EQ(Told(L"Other"), EndingWith(L"Aborted(0x0)"));
    EXPECT_EQ(m_stage.Calls(L"DvnClient.Abort"), Texts{});

    m_hold.resumed.Set();
    m_session.AwaitEnd();
    EXPECT_EQ(FinalReport(), L"Succeeded(0x0)");
}

// The displacer is aborted, and withdraws, while the displaced session winds down. A third session that comes
// meanwhile waits for the displaced one to leave, whatever its priority, and then runs.
TEST_F(ControlTest, DisplacedSessionOnItsWayOutRefusesNobody)
{
    for (const DWORD priority : {39, 40, 41}) {
        SCOPED_TRACE(testing::Message() << "priority " << priority);
        m_stage.ForgetCalls();
        m_hold.reached.Reset();
        const Session other = NewSession(L"Other", 41);
        const Session third = NewSession(L"Third", priority);
        CEvent waits(false);
        const CBlockingWaitProbe probe(m_engine->GetHandle(), [&] { waits.Set(); });
        CEvent& skipped = Watch(L"Third.Skipped");
        m_stage.On(L"Third.SessionStart", [&](IBase*) { return probe.WatchThisThread(), S_OK; });
        m_stage.On(L"DvnClient.Abort", [&](IBase*) { return other.worker->Abort(0); });
        bool windingDown = true;
        m_stage.On(L"DvnClient.Return", [&](IBase*) {
            if (std::exchange(windingDown, false)) {
                other.AwaitEnd();
                third.Start();
                const HANDLE ends[] = {waits.GetHandle(), skipped.GetHandle()};
                EXPECT_LT(WaitForMultipleObjects(std::size(ends), ends, FALSE, kPatienceMs), WAIT_OBJECT_0 + 2);
            }
            return S_OK;
        });
        StartAndHold(/*started=*/true);
        other.Start(); // Its end is awaited on the displaced session's thread alone.
        m_session.AwaitEnd();
        third.AwaitEnd();
        m_stage.ForgetRules();
        EXPECT_EQ(Told(L"Host"), EndingWith(L"Skipped(0, 10)"));
        EXPECT_EQ(Told(L"Other"), EndingWith(L"Aborted(0x0)"));
        EXPECT_EQ(Told(L"Third"), EndingWith(L"Succeeded(0x0)"));
    }
}

TEST_F(ControlTest, SessionThatIsStillStartingIsDisplacedOnceItHasStarted)
{
    Hold afterStart;
    Script().Wait(m_hold).Event(EventQuickCheckStart).Start().Wait(afterStart);
    m_session.Start();
    ASSERT_TRUE(Await(m_hold.reached));
    const Session urgent = NewSession(L"Other", 41);
    StartUpToTheGate(urgent);

    m_hold.resumed.Set();
    m_session.AwaitEnd();
    urgent.AwaitEnd();
    EXPECT_EQ(Calls({L"Host.CheckStarted", L"DvnClient.Abort", L"Host.Skipped"}),
              (Texts{L"Host.CheckStarted()", L"DvnClient.Abort()", L"Host.Skipped(0, 10)"}));
    EXPECT_EQ(FinalReport(L"Other"), L"Succeeded(0x0)");
}

// The abort ends only the session that it reached: the same worker's next session waits again.
TEST_F(ControlTest, NewcomerWaitsForAHolderThatNeverStartsAndMayBeAbortedMeanwhile)
{
    const Session other = NewSession(L"Other");
    for (const bool abort : {true, false}) {
        Hold hold;
        Script().Wait(hold).Finish(E_FAIL);
        m_stage.ForgetCalls();
        m_session.Start();
        ASSERT_TRUE(Await(hold.reached));
        StartUpToTheGate(other);
        EXPECT_TRUE(!abort || other.worker->Abort(0) == S_OK);

        hold.resumed.Set();
        m_session.AwaitEnd();
        other.AwaitEnd();
        EXPECT_EQ(Told(L"Other"), EndingWith(abort ? L"Aborted(0x0)" : L"Succeeded(0x0)"));
        EXPECT_EQ(m_stage.Calls(L"DvnClient.Run").size(), abort ? 1U : 2U);
    }
}

// An Abort that found the session running, and whose session then leaves without having started, before the Abort
// begins to wait: it is for that session's update client, which hears it while it is still open, and not for the same
// worker's next session, which a host's other thread starts meanwhile.
TEST_F(ControlTest, AbortOfASessionThatLeavesBeforeItsStartAbortsNothingOfTheSameWorker)
{
    for (const bool startedAgain : {false, true}) {
        SCOPED_TRACE(testing::Message() << "started again " << startedAgain);
        m_stage.ForgetCalls();
        m_stage.ForgetRules();
        m_hold.reached.Reset();
        m_hold.resumed.Reset();
        Script().Wait(m_hold).Finish(E_FAIL);
        m_session.Start();
        ASSERT_TRUE(Await(m_hold.reached));
        Hold next;
        Hold afterStart;
        CEvent& closing = Watch(L"DvnClient.SetEventSink(null)");
        CEvent aborted(false);
        if (!startedAgain) {
            m_stage.On(L"DvnClient.SetEventSink(null)", [&](IBase*) {
                closing.Set();
                EXPECT_TRUE(Await(aborted));
                return S_OK;
            });
        }
        const CBlockingWaitProbe probe(m_engine->GetHandle(), [&] {
            m_hold.resumed.Set();
            if (!startedAgain) {
                EXPECT_TRUE(Await(closing));
                return;
            }
            m_session.AwaitEnd();
            Script().Wait(next).Start().Wait(afterStart);
            m_session.Start();
            EXPECT_TRUE(Await(next.reached));
        });
        CBackground aborting([&] {
            probe.WatchThisThread();
            m_session.worker->Abort(0);
            aborted.Set();
        });
        EXPECT_TRUE(Await(aborted)) << "The abort waited for the next session's start";
        EXPECT_EQ(m_stage.Calls(L"DvnClient.Abort"), startedAgain ? Texts{} : Texts{L"DvnClient.Abort()"});

        next.resumed.Set();
        aborting.Join();
        EXPECT_EQ(m_stage.Calls(L"DvnClient.Abort"), startedAgain ? Texts{} : Texts{L"DvnClient.Abort()"});
        afterStart.resumed.Set();
        m_session.AwaitEnd();
        EXPECT_EQ(FinalReport(), startedAgain ? L"Succeeded(0x0)" : L"Aborted(0x80004005)");
    }
}

// Another session's notification aborts a session that has not started yet. Its wait ends with that start, the update
// client is aborted at once, and the Abort answers what the update client did.
TEST_F(ControlTest, AbortOnAnotherSessionsThreadWaitsForTheStartAndAnswersTheUpdateClientsResult)
{
    Hold afterStart;
    Script().Wait(m_hold).Event(EventQuickCheckStart).Start().Wait(afterStart);
    m_stage.Answer(L"DvnClient.Abort", E_PENDING);
    m_session.Start();
    ASSERT_TRUE(Await(m_hold.reached));
    const CBlockingWaitProbe probe(m_engine->GetHandle(), [&] { m_hold.resumed.Set(); });
    const Session other = NewSession(L"Other");
    m_stage.On(L"Other.SessionStart", [&](IBase*) {
        probe.WatchThisThread();
        EXPECT_EQ(m_session.worker->Abort(0), E_PENDING);
        EXPECT_EQ(Calls({L"Host.CheckStarted", L"DvnClient.Abort"}),
                  (Texts{L"Host.CheckStarted()", L"DvnClient.Abort()"}));
        return S_OK;
    });
    other.Run();
    m_session.AwaitEnd();
    EXPECT_EQ(Told(L"Host"),
              (Texts{L"Started()", L"SessionStart()", L"CheckStarted()", L"SessionEnd()", L"Aborted(0x80004004)"}));
    EXPECT_EQ(m_stage.Calls(L"DvnClient.Abort").size(), 1U);
}

// On the thread of a session that has been aborted, an Abort of a session that has not started yet leaves the abort
// to that start. The session leaves without one, and the worker's next session runs as if nothing had been asked.
TEST_F(ControlTest, AbortLeftToAStartThatNeverComesReachesNoLaterSession)
{
    Script().Wait(m_hold).Finish(E_FAIL);
    m_session.Start();
    ASSERT_TRUE(Await(m_hold.reached));
    const Session other = NewSession(L"Other");
    m_stage.On(L"Other.SessionStart", [&](IBase*) {
        EXPECT_EQ(other.worker->Abort(0), S_OK);
        EXPECT_EQ(m_session.worker->Abort(0), S_OK);
        return S_OK;
    });
    other.Run();
    EXPECT_EQ(Told(L"Other"), EndingWith(L"Aborted(0x0)"));
    m_hold.resumed.Set();
    m_session.AwaitEnd();
    EXPECT_EQ(FinalReport(), L"Aborted(0x80004005)");

    Script().Start().Event(EventQuickCheckStart);
    Run();
    EXPECT_EQ(FinalReport(), L"Succeeded(0x0)");
    EXPECT_EQ(m_stage.Calls(L"DvnClient.Abort"), Texts{});
}

// The holder was aborted by its own host and winds down. A newcomer without a higher priority is still refused, and one
// with a higher priority waits for it to leave.
TEST_F(ControlTest, HolderAbortedByItsHostStillRefusesANewcomerWithoutAHigherPriority)
{
    for (const DWORD priority : {39, 40, 41}) {
        SCOPED_TRACE(testing::Message() << "priority " << priority);
        m_stage.ForgetCalls();
        m_hold.reached.Reset();
        const Session other = NewSession(L"Other", priority);
        CEvent waits(false);
        const CBlockingWaitProbe probe(m_engine->GetHandle(), [&] { waits.Set(); });
        CEvent& skipped = Watch(L"Other.Skipped");
        m_stage.On(L"Other.SessionStart", [&](IBase*) { return probe.WatchThisThread(), S_OK; });
        bool windingDown = true;
        m_stage.On(L"DvnClient.Return", [&](IBase*) {
            if (std::exchange(windingDown, false)) {
                other.Start();
                const HANDLE ends[] = {waits.GetHandle(), skipped.GetHandle()};
                EXPECT_EQ(WaitForMultipleObjects(std::size(ends), ends, FALSE, kPatienceMs),
                          priority > 40 ? WAIT_OBJECT_0 : WAIT_OBJECT_0 + 1);
            }
            return S_OK;
        });
        StartAndHold(/*started=*/true);
        EXPECT_EQ(m_session.worker->Abort(0), S_OK);
        m_session.AwaitEnd();
        other.AwaitEnd();
        m_stage.ForgetRules();
        EXPECT_EQ(FinalReport(), L"Aborted(0x80004004)");
        EXPECT_EQ(Told(L"Other"), EndingWith(priority > 40 ? L"Succeeded(0x0)" : L"Skipped(0, 10)"));
    }
}

// A third session comes while the displacer waits for the displaced one to leave. The displacer takes the gate first,
// and the third, without a higher priority than the displacer's, is refused once the displacer has started.
TEST_F(ControlTest, DisplacerThatWaitsForTheDisplacedToLeaveTakesTheGateFirst)
{
    for (const DWORD priority : {40, 41}) {
        SCOPED_TRACE(testing::Message() << "priority " << priority);
        m_stage.ForgetCalls();
        m_hold.reached.Reset();
        Hold displacer;
        Script(L"Other").Start().Wait(displacer);
        const Session other = NewSession(L"Other", 41);
        const Session third = NewSession(L"Third", priority);
        CEvent waits(false);
        const CBlockingWaitProbe probe(m_engine->GetHandle(), [&] { waits.Set(); });
        m_stage.On(L"Third.SessionStart", [&](IBase*) { return probe.WatchThisThread(), S_OK; });
        bool windingDown = true;
        m_stage.On(L"DvnClient.Return", [&](IBase*) {
            if (std::exchange(windingDown, false)) {
                third.Start();
                EXPECT_TRUE(Await(waits));
            }
            return S_OK;
        });
        m_stage.On(L"Third.Skipped", [&](IBase*) { return displacer.resumed.Set() ? S_OK : E_FAIL; });
        StartAndHold(/*started=*/true);
        other.Start();
        third.AwaitEnd();
        other.AwaitEnd();
        m_session.AwaitEnd();
        m_stage.ForgetRules();
        EXPECT_EQ(Told(L"Host"), EndingWith(L"Skipped(0, 10)"));
        EXPECT_EQ(Told(L"Other"), EndingWith(L"Succeeded(0x0)"));
        EXPECT_EQ(Told(L"Third"), EndingWith(L"Skipped(0, 10)"));
        EXPECT_EQ(m_stage.Calls(L"DvnClient.Run").size(), 2U);
    }
}

// The displacer is aborted by its host as it waits for the displaced session to leave: it ends as aborted, the
// displaced session as skipped, and the displacer's next session runs.
TEST_F(ControlTest, DisplacerAbortedAfterItAskedEndsAbortedAndItsNextSessionRuns)
{
    StartAndHold(/*started=*/true);
    const Session other = NewSession(L"Other", 41);
    const CBlockingWaitProbe probe(m_engine->GetHandle(),
                                   [&] { CBackground([&] { EXPECT_EQ(other.worker->Abort(0), S_OK); }).Join(); });
    m_stage.On(L"DvnClient.Abort", [&](IBase*) { return probe.WatchThisThread(), S_OK; });
    m_stage.On(L"DvnClient.Return", [&](IBase*) { return other.AwaitEnd(), S_OK; });
    other.Start(); // Its end is awaited on the displaced session's thread alone.
    m_session.AwaitEnd();
    m_stage.ForgetRules();
    EXPECT_EQ(Told(L"Host"), EndingWith(L"Skipped(0, 10)"));
    EXPECT_EQ(Told(L"Other"), EndingWith(L"Aborted(0x0)"));
    EXPECT_EQ(m_stage.Calls(L"DvnClient.Abort").size(), 1U);

    m_stage.ForgetCalls();
    other.Run();
    EXPECT_EQ(Told(L"Other"), EndingWith(L"Succeeded(0x0)"));
}

// An abort that reaches no session, before Start or within a final report with a Start that is refused there, leaves
// the worker's next session alone.
TEST_F(ControlTest, AbortThatReachesNoSessionLeavesTheNextOneAlone)
{
    EXPECT_EQ(m_session.worker->Abort(0), S_OK);
    Run();
    EXPECT_EQ(Told(L"Host"), EndingWith(L"Succeeded(0x0)"));

    m_stage.On(L"Host.Succeeded", [&](IBase*) {
        EXPECT_EQ(m_session.worker->Abort(0), S_OK);
        EXPECT_EQ(m_session.worker->Start(), E_UNEXPECTED);
        return S_OK;
    });
    Run();
    m_stage.ForgetRules();
    Run();
    EXPECT_EQ(Told(L"Host"), EndingWith(L"Succeeded(0x0)"));
    EXPECT_EQ(m_stage.Calls(L"DvnClient.Abort"), Texts{});
}

// Another session's notification aborts the holder before its start, and waits; the holder's notification aborts that
// session, which ends the wait. Each call that follows may stop either worker on its own thread, and on a thread that
// it waits for, the worker that it did not come from. The holder's update client reports as it hears the abort, on
// whichever thread made it.
TEST_F(ControlTest, CallsLetOutByAnAbortsEndedWaitMayStopEitherWorker)
{
    const std::pair<const wchar_t*, bool> moments[] = {
        {L"Host.CheckStarted", true}, {L"Host.SessionEnd", true}, {L"Host.Aborted", true},
        {L"Other.SessionEnd", false}, {L"Other.Aborted", false},
    };
    for (const auto& [moment, holders] : moments) {
        const bool withinTheAbort = moment == std::wstring_view(L"Host.CheckStarted");
        for (const bool fromAnotherThread : {false, true}) {
            if (withinTheAbort && fromAnotherThread) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << moment << ", from another thread " << fromAnotherThread);
            m_stage.ForgetCalls();
            m_hold.reached.Reset();
            m_hold.resumed.Reset();
            Hold afterStart;
            Script().Wait(m_hold).Event(EventQuickCheckStart).Start().Wait(afterStart);
            m_session.worker->Initialize(m_session.host);
            const Session other = NewSession(L"Other");
            IWorker* const own = holders ? m_session.worker.Get() : other.worker.Get();
            IWorker* const peer = holders ? other.worker.Get() : m_session.worker.Get();
            m_session.Start();
            ASSERT_TRUE(Await(m_hold.reached));
            const CBlockingWaitProbe probe(m_engine->GetHandle(), [&] { m_hold.resumed.Set(); });
            m_stage.On(L"Other.SessionStart", [&](IBase*) {
                probe.WatchThisThread();
                EXPECT_EQ(m_session.worker->Abort(0), S_OK);
                return S_OK;
            });
            m_stage.On(L"DvnClient.Abort", [&](IBase*) {
                return Query<IUpdateEventSink>(m_session.worker)->OnEvent(EventQuickCheckStart, nullptr);
            });
            size_t checks = 0;
            m_stage.On(L"Host.CheckStarted", [&](IBase*) { return ++checks == 1 ? other.worker->Abort(0) : S_OK; });
            bool once = true;
            m_stage.On(withinTheAbort ? L"Host.CheckStarted" : moment, [&](IBase*) {
                if (withinTheAbort && ++checks == 1) {
                    return other.worker->Abort(0);
                }
                if (std::exchange(once, false)) {
                    if (fromAnotherThread) {
                        CBackground([&] { EXPECT_EQ(peer->Stop(), S_OK); }).Join();
                        EXPECT_EQ(own->Abort(0), S_OK);
                    } else {
                        EXPECT_EQ(own->Stop(), S_OK);
                        EXPECT_EQ(peer->Stop(), S_OK);
                    }
                }
                return S_OK;
            });
            other.Start();
            m_session.AwaitEnd();
            other.AwaitEnd();
            m_stage.ForgetRules();
            EXPECT_EQ(Told(L"Host"), (Texts{L"Started()", L"SessionStart()", L"CheckStarted()", L"CheckStarted()",
                                            L"SessionEnd()", L"Aborted(0x80004004)"}));
            EXPECT_EQ(Told(L"Other"), EndingWith(L"Aborted(0x0)"));
            EXPECT_EQ(m_stage.Calls(L"DvnClient.Abort").size(), 1U);
            EXPECT_EQ(m_stage.Calls(L"DvnClient.Run").size(), 1U);
        }
    }
}

// A host's thread aborts a session that has not started yet, and waits for that start. The update client reports its
// check as it hears the abort, and the host aborts, stops or lets go of the worker from within that report: the Abort
// still answers what the update client did, and the session ends as aborted.
TEST_F(ControlTest, AbortThatWaitsOnAHostsThreadAnswersTheUpdateClientWhateverTheHostDoesWithinIt)
{
    enum class Within
    {
        Nothing,
        Abort,
        Stop,
        Release,
    };
    Script().Start().Finish(E_FAIL);
    Run(); // Makes the engine's services, which live as long as it does.
    const DWORD before = m_engine->GetObjectCount();
    for (const Within within : {Within::Nothing, Within::Abort, Within::Stop, Within::Release}) {
        SCOPED_TRACE(testing::Message() << "within " << static_cast<int>(within));
        m_stage.ForgetCalls();
        Hold hold;
        Hold afterStart;
        Script().Wait(hold).Start().Wait(afterStart);
        Session session = NewSession(L"Host");
        IWorker* const worker = within == Within::Release ? session.worker.Detach() : session.worker.Get();
        m_stage.On(L"DvnClient.Abort", [&](IBase*) {
            Query<IUpdateEventSink>(worker)->OnEvent(EventQuickCheckStart, nullptr);
            return E_PENDING;
        });
        m_stage.On(L"Host.CheckStarted", [&](IBase*) {
            switch (within) {
            case Within::Nothing:
                break;
            case Within::Abort:
                EXPECT_EQ(worker->Abort(0), S_OK);
                break;
            case Within::Stop:
                EXPECT_EQ(worker->Stop(), S_OK);
                break;
            case Within::Release:
                EXPECT_NE(worker->Release(), 0U) << "The session's thread holds the worker";
                break;
            }
            return S_OK;
        });
        ASSERT_EQ(worker->Start(), S_OK);
        ASSERT_TRUE(Await(hold.reached));
        const CBlockingWaitProbe probe(m_engine->GetHandle(), [&] { hold.resumed.Set(); });
        CBackground([&] {
            probe.WatchThisThread();
            EXPECT_EQ(worker->Abort(0), E_PENDING);
        }).Join();
        session.AwaitEnd();
        m_stage.ForgetRules();
        EXPECT_EQ(Told(L"Host"),
                  (Texts{L"Started()", L"SessionStart()", L"CheckStarted()", L"SessionEnd()", L"Aborted(0x80004004)"}));
        EXPECT_EQ(m_stage.Calls(L"DvnClient.Abort").size(), 1U);
        session.host->AddRef();
        EXPECT_EQ(session.host->Release(), within == Within::Nothing || within == Within::Abort ? 2U : 1U);
    }
    EXPECT_EQ(m_engine->GetObjectCount(), before);
}

// The host's threads abort and stop one worker all at once, round after round. The update client of each session is
// aborted once, every call returns, and no round leaves a handle behind.
TEST_F(ControlTest, AbortsAndStopsFromSeveralThreadsAtOnceAbortTheUpdateClientOnceAndLeaveNoHandle)
{
    constexpr int kRounds = 8;
    constexpr int kThreads = 4;
    // The system does not count them here, so each possible value is asked about.
    const auto countHandles = [] {
        constexpr ULONG_PTR kHandleStep = 4;
        constexpr ULONG_PTR kHighestHandle = 0x4000;
        size_t count = 0;
        DWORD flags = 0;
        for (ULONG_PTR value = kHandleStep; value <= kHighestHandle; value += kHandleStep) {
            count += GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) ? 1 : 0;
        }
        return count;
    };
    m_stage.Answer(L"DvnClient.Abort", E_PENDING);
    size_t handles = 0;
    for (int round = 0; round <= kRounds; ++round) {
        if (round == 1) {
            handles = countHandles(); // After the first round, which made what lives as long as the engine.
        }
        SCOPED_TRACE(testing::Message() << "round " << round);
        m_stage.ForgetCalls();
        m_hold.reached.Reset();
        m_hold.resumed.Reset();
        Hold afterStart;
        Script().Wait(m_hold).Start().Wait(afterStart);
        ASSERT_EQ(m_session.worker->Initialize(m_session.host), S_OK);
        m_session.Start();
        ASSERT_TRUE(Await(m_hold.reached));
        {
            CEvent go(false);
            std::atomic<int> answeredByTheUpdateClient = 0;
            std::list<CBackground> threads;
            for (int thread = 0; thread < kThreads; ++thread) {
                threads.emplace_back([&, thread] {
                    EXPECT_TRUE(Await(go));
                    const HRESULT hr = thread == 0 ? m_session.worker->Stop() : m_session.worker->Abort(0);
                    EXPECT_TRUE(hr == S_OK || hr == E_PENDING) << hr;
                    answeredByTheUpdateClient += hr == E_PENDING;
                });
            }
            go.Set();
            m_hold.resumed.Set();
            threads.clear();
            EXPECT_LE(answeredByTheUpdateClient, 1);
        }
        m_session.AwaitEnd();
        EXPECT_EQ(m_stage.Calls(L"DvnClient.Abort").size(), 1U);
        EXPECT_EQ(FinalReport(), L"Aborted(0x80004004)");
    }
    EXPECT_EQ(countHandles(), handles);
}

// Two Aborts of one session that has not started yet: one waits on a host's thread, the other comes on the session's
// own thread, before or after it. The update client is aborted once, as it starts.
TEST_F(ControlTest, TwoAbortsOfOneSessionOneWaitingOneOnItsOwnThreadAbortTheUpdateClientOnce)
{
    for (const bool waitingFirst : {true, false}) {
        SCOPED_TRACE(testing::Message() << "waiting first " << waitingFirst);
        m_stage.ForgetCalls();
        m_hold.reached.Reset();
        m_hold.resumed.Reset();
        Hold afterStart;
        CScript& script = Script();
        waitingFirst ? script.Wait(m_hold).Event(EventQuickCheckStart)
                     : script.Event(EventQuickCheckStart).Wait(m_hold);
        script.Start().Wait(afterStart);
        m_stage.Answer(L"DvnClient.Abort", E_PENDING);
        m_stage.On(L"Host.CheckStarted", [&](IBase*) {
            EXPECT_EQ(m_session.worker->Abort(0), S_OK);
            EXPECT_EQ(m_stage.Calls(L"DvnClient.Abort"), Texts{});
            return S_OK;
        });
        m_session.worker->Initialize(m_session.host);
        m_session.Start();
        ASSERT_TRUE(Await(m_hold.reached));
        CEvent aborted(false);
        const CBlockingWaitProbe probe(m_engine->GetHandle(), [&] { m_hold.resumed.Set(); });
        CBackground aborting([&] {
            probe.WatchThisThread();
            EXPECT_EQ(m_session.worker->Abort(0), waitingFirst ? E_PENDING : S_OK);
            aborted.Set();
        });
        EXPECT_TRUE(Await(aborted)) << "The second Abort waited";
        m_hold.resumed.Set();
        aborting.Join();
        m_session.AwaitEnd();
        m_stage.ForgetRules();
        EXPECT_EQ(m_stage.Calls(L"DvnClient.Abort").size(), 1U);
        EXPECT_EQ(FinalReport(), L"Aborted(0x80004004)");
    }
}

// The Abort's wait ends with the start of the session that it found running. Before it goes on, that session ends and
// the host starts the worker again, and that new session is aborted on its own thread before its start: the old Abort
// leaves it alone, and its update client hears of its own abort once.
TEST_F(ControlTest, AbortWhoseWaitEndedLeavesAloneTheNextSessionThatTheWorkerBeginsMeanwhile)
{
    Hold afterStart;
    Script().Wait(m_hold).Start().Wait(afterStart);
    m_session.Start();
    ASSERT_TRUE(Await(m_hold.reached));
    Hold next;
    Hold afterNextStart;
    const CBlockingWaitProbe probe(
        m_engine->GetHandle(), [&] { m_hold.resumed.Set(); },
        [&] {
            afterStart.resumed.Set();
            m_session.AwaitEnd();
            EXPECT_EQ(FinalReport(), L"Aborted(0x0)");
            Script().Event(EventQuickCheckStart).Wait(next).Start().Wait(afterNextStart);
            m_stage.On(L"Host.CheckStarted", [&](IBase*) { return m_session.worker->Abort(0); });
            m_session.Start();
            EXPECT_TRUE(Await(next.reached));
        });
    CBackground([&] {
        probe.WatchThisThread();
        EXPECT_EQ(m_session.worker->Abort(0), S_FALSE);
    }).Join();
    EXPECT_EQ(m_stage.Calls(L"DvnClient.Abort"), Texts{});

    next.resumed.Set();
    m_session.AwaitEnd();
    EXPECT_EQ(FinalReport(), L"Aborted(0x80004004)");
    EXPECT_EQ(m_stage.Calls(L"DvnClient.Abort").size(), 1U);
}

// The Abort has found its session running and still open, and goes on once it has let go of the worker's lock. Before
// it does, that session ends and the host starts the worker again: the new session's update client hears nothing, and
// the Abort answers as one whose session has ended.
TEST_F(ControlTest, AbortThatGoesOnAfterItsSessionHasEndedReachesNothingOfTheNextOne)
{
    Hold afterStart;
    Script().Wait(m_hold).Start().Wait(afterStart);
    m_session.Start();
    ASSERT_TRUE(Await(m_hold.reached));
    const CLockReleaseProbe release(m_engine->GetHandle());
    const CBlockingWaitProbe probe(
        m_engine->GetHandle(), [&] { m_hold.resumed.Set(); }, [] { CLockReleaseProbe::WatchThisThread(); });
    CBackground aborting([&] {
        probe.WatchThisThread();
        EXPECT_EQ(m_session.worker->Abort(0), S_FALSE);
    });
    ASSERT_TRUE(Await(CLockReleaseProbe::Kept()));
    afterStart.resumed.Set();
    m_session.AwaitEnd();
    EXPECT_EQ(FinalReport(), L"Aborted(0x0)");
    Hold next;
    Script().Start().Wait(next);
    m_session.Start();
    ASSERT_TRUE(Await(next.reached));

    CLockReleaseProbe::LetGo();
    aborting.Join();
    next.resumed.Set();
    m_session.AwaitEnd();
    EXPECT_EQ(FinalReport(), L"Succeeded(0x0)");
    EXPECT_EQ(m_stage.Calls(L"DvnClient.Abort"), Texts{});
}

// The update client, as it hears an abort that a host's thread made, stops the worker on that thread before it has
// ended its run. That Stop does not wait for the session, which ends only once the update client's Abort returns. The
// call that aborted returns too, the session ends as aborted, and the host is let go of once.
TEST_F(ControlTest, StopFromWithinTheUpdateClientsAbortDoesNotWaitForTheSession)
{
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "within a Stop" : "within an Abort");
        Hold hold;
        Script().Start().Wait(hold);
        m_session.Start();
        ASSERT_TRUE(Await(hold.reached));
        m_stage.On(L"DvnClient.Abort", [&](IBase*) { return m_session.worker->Stop(); });
        EXPECT_EQ(stop ? m_session.worker->Stop() : m_session.worker->Abort(0), S_OK);
        m_session.AwaitEnd();
        m_stage.ForgetRules();
        EXPECT_EQ(FinalReport(), L"Aborted(0x80004004)");
        EXPECT_EQ(ReferencesToHost(), 1U);
        ASSERT_EQ(m_session.worker->Initialize(m_session.host), S_OK);
    }
}

// A Stop aborts the update client of a running session. While it does, that session ends and another thread starts the
// worker again. The Stop aborts that new session too, and returns once it has ended, with the worker Idle.
TEST_F(ControlTest, StopAbortsTheSessionThatAnotherThreadStartsWhileItAborts)
{
    StartAndHold(/*started=*/true);
    CEvent aborting(false);
    CEvent mayGoOn(false);
    std::atomic<int> aborts = 0;
    m_stage.On(L"DvnClient.Abort", [&](IBase*) {
        if (aborts++ == 0) {
            aborting.Set();
            EXPECT_TRUE(Await(mayGoOn));
        }
        return S_OK;
    });
    CEvent stopped(false);
    CBackground stopping([&] {
        EXPECT_EQ(m_session.worker->Stop(), S_OK);
        stopped.Set();
    });
    ASSERT_TRUE(Await(aborting));
    m_hold.resumed.Set();
    m_session.AwaitEnd();
    Hold next;
    Script().Start().Wait(next);
    m_session.Start();
    ASSERT_TRUE(Await(next.reached));

    mayGoOn.Set();
    EXPECT_TRUE(Await(stopped)) << "The Stop waited for a session that it did not abort";
    next.resumed.Set();
    stopping.Join();
    EXPECT_EQ(FinalReport(), L"Aborted(0x80004004)");
    EXPECT_EQ(aborts, 2);
    Record status;
    ASSERT_EQ(m_session.worker->GetData(DATAID_Status, 0, status.Put()), S_OK);
    EXPECT_EQ(Describe(status, StatusKey::State), L"1");
}

// Another session's notification aborts the holder before its start, and waits. Once the wait has ended, the holder's
// update client, as it hears the abort on that thread, and the holder's host, which it tells of its check there, may
// let go of either worker.
TEST_F(ControlTest, CallsLetOutByAnAbortsEndedWaitMayReleaseEitherWorker)
{
    Script().Start().Finish(E_FAIL);
    Run(); // Makes the engine's services, which live as long as it does.
    const DWORD before = m_engine->GetObjectCount();
    for (const wchar_t* moment : {L"DvnClient.Abort", L"Host.CheckStarted"}) {
        for (const bool holders : {true, false}) {
            SCOPED_TRACE(testing::Message() << moment << ", the holder's " << holders);
            m_stage.ForgetCalls();
            Hold hold;
            Hold afterStart;
            Script().Wait(hold).Start().Wait(afterStart);
            Session host = NewSession(L"Host");
            Session other = NewSession(L"Other");
            IWorker* const holder = host.worker.Detach();
            IWorker* const waiter = other.worker.Detach();
            ASSERT_EQ(holder->Start(), S_OK);
            ASSERT_TRUE(Await(hold.reached));
            const CBlockingWaitProbe probe(m_engine->GetHandle(), [&] { hold.resumed.Set(); });
            m_stage.On(L"Other.SessionStart", [&](IBase*) {
                probe.WatchThisThread();
                EXPECT_EQ(holder->Abort(0), S_OK);
                return S_OK;
            });
            const auto release = [&](const wchar_t* call) {
                if (std::wstring_view(call) == moment) {
                    EXPECT_NE((holders ? holder : waiter)->Release(), 0U) << "Its session's thread holds it";
                }
            };
            m_stage.On(L"DvnClient.Abort", [&](IBase*) {
                release(L"DvnClient.Abort");
                return Query<IUpdateEventSink>(holder)->OnEvent(EventQuickCheckStart, nullptr);
            });
            m_stage.On(L"Host.CheckStarted", [&](IBase*) { return release(L"Host.CheckStarted"), S_OK; });
            m_stage.On(L"DvnClient.Return", [&](IBase*) { return other.AwaitEnd(), S_OK; });
            ASSERT_EQ(waiter->Start(), S_OK);
            host.AwaitEnd();
            m_stage.ForgetRules();
            (holders ? waiter : holder)->Release();
            EXPECT_EQ(Told(L"Host"), (Texts{L"Started()", L"SessionStart()", L"CheckStarted()", L"SessionEnd()",
                                            L"Aborted(0x80004004)"}));
            EXPECT_EQ(Told(L"Other"), EndingWith(L"Skipped(0, 10)"));
            EXPECT_EQ(m_stage.Calls(L"DvnClient.Abort").size(), 1U);
        }
    }
    EXPECT_EQ(m_engine->GetObjectCount(), before);
}

// What a waiting worker waits for at the gate, and where a host that holds the wait open stops it: on the thread of
// the notification from which it does so, or on a thread that the notification waits for.
struct StopAtTheGate
{
    enum class Wait
    {
        ForTheHolderToLeave, // It has displaced the holder, whose update client reports as its run winds down.
        ForTheHoldersStart,  // The holder's update client reports before its start.
        ForTheEnterLock,     // A newcomer aborts the holder, which reports on its thread, under the gate's locks.
        ForTheHoldersStartInAnAbort, // Its host aborts the holder, which reports before its start, and waits for it.
    };

    Wait wait;
    bool fromAnotherThread;
};

class StopAtTheGateTest : public ControlTest, public testing::WithParamInterface<StopAtTheGate>
{
protected:
    // Answers once the stopped worker's thread has told its host all.
    void StopWithin(const Session& session, const std::wstring& host)
    {
        const auto stop = [&] {
            EXPECT_EQ(session.worker->Stop(), S_OK);
            EXPECT_EQ(Told(host), EndingWith(L"Aborted(0x0)"));
        };
        GetParam().fromAnotherThread ? CBackground(stop).Join() : stop();
    }

    // The holder's update client tells of its check from within this call.
    void ReportOn(const wchar_t* call)
    {
        m_stage.On(call, [&](IBase*) {
            return Query<IUpdateEventSink>(m_session.worker)->OnEvent(EventQuickCheckStart, nullptr);
        });
    }

    static Texts Checked(const wchar_t* report)
    {
        return {L"Started()", L"SessionStart()", L"CheckStarted()", L"SessionEnd()", report};
    }
};

TEST_P(StopAtTheGateTest, EndsTheWaitOnceTheWorkersThreadHasEnded)
{
    const Session other = NewSession(L"Other", GetParam().wait == StopAtTheGate::Wait::ForTheHoldersStart ? 40 : 41);
    switch (GetParam().wait) {
    case StopAtTheGate::Wait::ForTheHolderToLeave:
        StartAndHold(/*started=*/true);
        ReportOn(L"DvnClient.Return");
        m_stage.On(L"Host.CheckStarted", [&](IBase*) { return StopWithin(other, L"Other"), S_OK; });
        other.Run();
        m_session.AwaitEnd();
        EXPECT_EQ(Told(L"Host"), Checked(L"Skipped(0, 10)"));
        break;

    case StopAtTheGate::Wait::ForTheHoldersStart:
        Script().Wait(m_hold).Event(EventQuickCheckStart).Start();
        m_session.Start();
        ASSERT_TRUE(Await(m_hold.reached));
        StartUpToTheGate(other);
        m_stage.On(L"Host.CheckStarted", [&](IBase*) { return StopWithin(other, L"Other"), S_OK; });
        m_hold.resumed.Set();
        m_session.AwaitEnd();
        other.AwaitEnd();
        EXPECT_EQ(Told(L"Host"), Checked(L"Succeeded(0x0)"));
        break;

    case StopAtTheGate::Wait::ForTheHoldersStartInAnAbort: {
        Hold afterStart;
        Script().Wait(m_hold).Event(EventQuickCheckStart).Start().Wait(afterStart);
        m_session.Start();
        ASSERT_TRUE(Await(m_hold.reached));
        const CBlockingWaitProbe probe(m_engine->GetHandle(), [&] { m_hold.resumed.Set(); });
        m_stage.On(L"Other.SessionStart", [&](IBase*) {
            probe.WatchThisThread();
            EXPECT_EQ(m_session.worker->Abort(0), S_OK);
            return S_OK;
        });
        m_stage.On(L"Host.CheckStarted", [&](IBase*) { return StopWithin(other, L"Other"), S_OK; });
        other.Start();
        m_session.AwaitEnd();
        other.AwaitEnd();
        EXPECT_EQ(Told(L"Host"), Checked(L"Aborted(0x80004004)"));
        EXPECT_EQ(m_stage.Calls(L"DvnClient.Abort").size(), 1U);
        break;
    }

    case StopAtTheGate::Wait::ForTheEnterLock: {
        std::optional<Session> third;
        StartAndHold(/*started=*/true);
        ReportOn(L"DvnClient.Abort");
        m_stage.On(L"Host.CheckStarted", [&](IBase*) {
            third = NewSession(L"Third");
            third->Start();
            StopWithin(*third, L"Third");
            return S_OK;
        });
        other.Run();
        m_session.AwaitEnd();
        EXPECT_EQ(Told(L"Host"), Checked(L"Skipped(0, 10)"));
        EXPECT_EQ(FinalReport(L"Other"), L"Succeeded(0x0)");
        ASSERT_TRUE(third);
        EXPECT_EQ(Told(L"Third"), EndingWith(L"Aborted(0x0)"));
        EXPECT_EQ(m_stage.Calls(L"DvnClient.Run").size(), 2U);
        return;
    }
    }
    EXPECT_EQ(Told(L"Other"), EndingWith(L"Aborted(0x0)"));
    EXPECT_EQ(m_stage.Calls(L"DvnClient.Run").size(), 1U);
}

constexpr StopAtTheGate kStopsAtTheGate[] = {
    {StopAtTheGate::Wait::ForTheHolderToLeave, false},
    {StopAtTheGate::Wait::ForTheHolderToLeave, true},
    {StopAtTheGate::Wait::ForTheHoldersStart, false},
    {StopAtTheGate::Wait::ForTheHoldersStart, true},
    {StopAtTheGate::Wait::ForTheEnterLock, false},
    {StopAtTheGate::Wait::ForTheEnterLock, true},
    {StopAtTheGate::Wait::ForTheHoldersStartInAnAbort, false},
    {StopAtTheGate::Wait::ForTheHoldersStartInAnAbort, true},
};

constexpr const char* kWaitNames[] = {"ForTheHolderToLeave", "ForTheHoldersStart", "ForTheEnterLock",
                                      "ForTheHoldersStartInAnAbort"};

INSTANTIATE_TEST_SUITE_P(, StopAtTheGateTest, testing::ValuesIn(kStopsAtTheGate), [](const auto& test) {
    return std::string(kWaitNames[static_cast<int>(test.param.wait)]) +
           (test.param.fromAnotherThread ? "FromAThreadThatTheNotificationWaitsFor" : "OnTheNotificationsThread");
});

// A session has left the gate. From within its end notification or its final report, its host starts another worker,
// aborts it before its update client has started, and so waits for that start. The aborted session's host stops the
// first worker from within its check: on the thread of that notification, or on a thread that it waits for.
struct StopAfterTheGate
{
    const wchar_t* moment;
    bool fromAnotherThread;
};

class StopAfterTheGateTest : public ControlTest, public testing::WithParamInterface<StopAfterTheGate>
{
};

// The wait ends, the Stop returns, and the aborted session is aborted as it starts. The stopped worker's next session
// runs.
TEST_P(StopAfterTheGateTest, EndsTheWaitOfAnAbortOnTheStoppedSessionsThread)
{
    Hold afterStart;
    Script().Wait(m_hold).Event(EventQuickCheckStart).Start().Wait(afterStart);
    const Session other = NewSession(L"Other");
    const CBlockingWaitProbe probe(m_engine->GetHandle(), [&] { m_hold.resumed.Set(); });
    m_stage.On(GetParam().moment, [&](IBase*) {
        m_session.Start();
        EXPECT_TRUE(Await(m_hold.reached));
        probe.WatchThisThread();
        EXPECT_EQ(m_session.worker->Abort(0), S_OK);
        return S_OK;
    });
    m_stage.On(L"Host.CheckStarted", [&](IBase*) {
        const auto stop = [&] { EXPECT_EQ(other.worker->Stop(), S_OK); };
        GetParam().fromAnotherThread ? CBackground(stop).Join() : stop();
        EXPECT_EQ(Told(L"Other"), EndingWith(L"Succeeded(0x0)"));
        return S_OK;
    });
    other.Start();
    m_session.AwaitEnd();
    other.AwaitEnd();
    EXPECT_EQ(Told(L"Host"),
              (Texts{L"Started()", L"SessionStart()", L"CheckStarted()", L"SessionEnd()", L"Aborted(0x80004004)"}));
    EXPECT_EQ(m_stage.Calls(L"DvnClient.Abort").size(), 1U);

    m_stage.ForgetRules();
    ASSERT_EQ(other.worker->Initialize(other.host), S_OK);
    other.Run();
    EXPECT_EQ(FinalReport(L"Other"), L"Succeeded(0x0)") << "The Stop reached the next session";
}

constexpr StopAfterTheGate kStopsAfterTheGate[] = {
    {L"Other.SessionEnd", false},
    {L"Other.SessionEnd", true},
    {L"Other.Succeeded", false},
    {L"Other.Succeeded", true},
};

INSTANTIATE_TEST_SUITE_P(, StopAfterTheGateTest, testing::ValuesIn(kStopsAfterTheGate), [](const auto& test) {
    return std::string(test.param.moment == std::wstring_view(L"Other.SessionEnd") ? "WithinTheEndNotification"
                                                                                   : "WithinTheFinalReport") +
           (test.param.fromAnotherThread ? "FromAThreadThatTheCheckWaitsFor" : "OnTheChecksThread");
});

// A session has left the gate. From within its end notification or its final report, its host stops a second worker,
// whose session runs and holds its own host in its check; that Stop waits on the first session's thread. The second
// host, there, stops the first worker in turn: on the thread of its check, or on a thread that its check waits for. Or
// it stops nobody. The check comes after the second update client's start, or before it, when the Stop's abort waits
// for that start first.
struct StopOnASessionsThread
{
    enum class Peer
    {
        StopsNobody,
        StopsTheFirstOnTheChecksThread,
        StopsTheFirstFromAThreadThatTheCheckWaitsFor,
    };

    const wchar_t* moment;
    Peer peer;
    bool checkBeforeStart;
};

class StopOnASessionsThreadTest : public ControlTest, public testing::WithParamInterface<StopOnASessionsThread>
{
protected:
    using Peer = StopOnASessionsThread::Peer;

    static Texts Stopped() { return {L"Started()", L"SessionStart()", L"CheckStarted()", L"SessionEnd()", kAborted}; }

    static constexpr const wchar_t* kAborted = L"Aborted(0x80004004)";
};

// A Stop of the first worker ends the wait, and both Stops return; otherwise the Stop waits for the second session to
// end. The first session ends as it would have, the second as aborted, each host is let go of once, and each worker's
// next session runs.
TEST_P(StopOnASessionsThreadTest, GivesUpWaitingOnceThatSessionsWorkerIsStopped)
{
    const StopOnASessionsThread& row = GetParam();
    row.checkBeforeStart ? Script().Event(EventQuickCheckStart).Start() : Script().Start().Event(EventQuickCheckStart);
    const Session other = NewSession(L"Other");
    CEvent checking(false);
    CEvent waits(false);
    CEvent stopped(false);
    const CBlockingWaitProbe probe(m_engine->GetHandle(), [&] { waits.Set(); });
    m_stage.On(row.moment, [&](IBase*) {
        m_session.Start();
        EXPECT_TRUE(Await(checking));
        probe.WatchThisThread();
        EXPECT_EQ(m_session.worker->Stop(), S_OK);
        if (row.peer == Peer::StopsNobody) {
            EXPECT_EQ(Told(L"Host"), Stopped()) << "The Stop did not wait for the session's end";
            EXPECT_EQ(ReferencesToHost(), 1U);
        }
        stopped.Set();
        return S_OK;
    });
    m_stage.On(L"Host.CheckStarted", [&](IBase*) {
        checking.Set();
        EXPECT_TRUE(Await(waits));
        const auto stop = [&] { EXPECT_EQ(other.worker->Stop(), S_OK); };
        switch (row.peer) {
        case Peer::StopsNobody:
            break;
        case Peer::StopsTheFirstOnTheChecksThread: // Stopped itself, this session waits for nobody.
            stop();
            // Else the session could end before the first Stop's abort, which found it running, reaches the update
            // client: the session would still end as aborted, but without the update client hearing of it.
            EXPECT_TRUE(Await(stopped));
            break;
        case Peer::StopsTheFirstFromAThreadThatTheCheckWaitsFor:
            CBackground(stop).Join();
            EXPECT_EQ(Told(L"Other"), EndingWith(L"Succeeded(0x0)")) << "The Stop did not wait for the session's end";
            break;
        }
        return S_OK;
    });
    other.Start();
    other.AwaitEnd();
    m_session.AwaitEnd();
    m_stage.ForgetRules();
    EXPECT_EQ(Told(L"Other"), EndingWith(L"Succeeded(0x0)"));
    EXPECT_EQ(Told(L"Host"), Stopped());
    EXPECT_EQ(m_stage.Calls(L"DvnClient.Abort").size(), 1U);
    EXPECT_EQ(ReferencesToHost(), 1U);
    other.host->AddRef();
    EXPECT_EQ(other.host->Release(), row.peer == Peer::StopsNobody ? 2U : 1U);

    m_stage.ForgetCalls();
    Script().Start();
    for (const Session& session : {other, m_session}) {
        ASSERT_EQ(session.worker->Initialize(session.host), S_OK);
        session.Run();
    }
    EXPECT_EQ(FinalReport(L"Other"), L"Succeeded(0x0)");
    EXPECT_EQ(FinalReport(), L"Succeeded(0x0)");
}

constexpr StopOnASessionsThread kStopsOnASessionsThread[] = {
    {L"Other.SessionEnd", StopOnASessionsThread::Peer::StopsNobody, false},
    {L"Other.Succeeded", StopOnASessionsThread::Peer::StopsNobody, false},
    {L"Other.SessionEnd", StopOnASessionsThread::Peer::StopsTheFirstOnTheChecksThread, false},
    {L"Other.SessionEnd", StopOnASessionsThread::Peer::StopsTheFirstFromAThreadThatTheCheckWaitsFor, false},
    {L"Other.Succeeded", StopOnASessionsThread::Peer::StopsTheFirstOnTheChecksThread, false},
    {L"Other.Succeeded", StopOnASessionsThread::Peer::StopsTheFirstFromAThreadThatTheCheckWaitsFor, false},
    {L"Other.SessionEnd", StopOnASessionsThread::Peer::StopsTheFirstOnTheChecksThread, true},
    {L"Other.Succeeded", StopOnASessionsThread::Peer::StopsTheFirstFromAThreadThatTheCheckWaitsFor, true},
};

constexpr const char* kPeerNames[] = {"StopsNobody", "StopsTheFirstOnTheChecksThread",
                                      "StopsTheFirstFromAThreadThatTheCheckWaitsFor"};

INSTANTIATE_TEST_SUITE_P(, StopOnASessionsThreadTest, testing::ValuesIn(kStopsOnASessionsThread), [](const auto& test) {
    return std::string(test.param.moment == std::wstring_view(L"Other.SessionEnd") ? "WithinTheEndNotification"
                                                                                   : "WithinTheFinalReport") +
           kPeerNames[static_cast<int>(test.param.peer)] + (test.param.checkBeforeStart ? "BeforeTheStart" : "");
});

} // namespace
} // namespace vaq::test
