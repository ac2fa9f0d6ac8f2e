#include "foundation/system/qxThread.h"
#include "tests/probes/AllocationSpy.h"
#include "tests/probes/ImportHook.h"
#include "tests/support/Test.h"

namespace vaq::test {
namespace {

constexpr DWORD kFailed = 0xFFFFFFFF;
constexpr DWORD kExitCode = 42;

// "none", "single" or "multi".
std::string ApartmentOfThisThread()
{
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    if (FAILED(CoGetApartmentType(&type, &qualifier)) || qualifier == APTTYPEQUALIFIER_IMPLICIT_MTA) {
        return "none";
    }
    return type == APTTYPE_MTA ? "multi" : "single";
}

// Notes its steps, and runs until it is asked to stop.
class CTestThread : public CThread
{
public:
    using CThread::m_options;
    using CThread::m_stopEvent;

    CTestThread() { m_options.m_waitForStart = true; }
    ~CTestThread() override { Stop(INFINITE); }

    // Keeps a handle, which outlasts the object's own.
    DWORD StopForExitCode(DWORD timeoutMs = kPatienceMs)
    {
        m_stopped = Stop(timeoutMs);
        DWORD code = 0;
        EXPECT_EQ(WaitForSingleObject(m_handle.Get(), kPatienceMs), WAIT_OBJECT_0);
        GetExitCodeThread(m_handle.Get(), &code);
        return code;
    }

    DWORD m_initResult = 1;
    std::function<void()> m_initialize = [] {};
    std::function<void()> m_work = [this] { EXPECT_TRUE(Await(m_stopEvent)); };
    std::string m_steps;
    bool m_stopped = false;
    HRESULT m_apartmentFailure = S_OK;

private:
    DWORD OnInitialize() override
    {
        m_handle.Attach(OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, GetCurrentThreadId()));
        m_steps += ApartmentOfThisThread();
        m_initialize();
        return m_initResult;
    }

    DWORD Run() override
    {
        m_work();
        m_steps += " run";
        return kExitCode;
    }

    void OnExit() override { m_steps += " exit"; }

    void OnApartmentFailed(HRESULT hr) override
    {
        m_apartmentFailure = hr;
        m_steps += "refused";
    }

    void OnThreadEnd() override { m_steps += " end:" + ApartmentOfThisThread() + ";"; }

    CAutoHandle m_handle;
};

TEST(Thread, RunsItsStepsInsideTheApartmentAskedFor)
{
    const std::pair<ComModel, std::string> cases[] = {{ComModel::Default, "multi"},
                                                      {ComModel::Multithreaded, "multi"},
                                                      {ComModel::SingleThreaded, "single"},
                                                      {ComModel::None, "none"}};
    for (const auto& [model, apartment] : cases) {
        for (const bool win32 : {false, true}) {
            CTestThread thread;
            thread.m_options.m_comModel = model;
            thread.m_options.m_useWin32Thread = win32;
            ASSERT_TRUE(thread.Create());
            EXPECT_TRUE(thread.IsRunning());
            EXPECT_FALSE(thread.WaitForExit(0) || thread.IsCurrentThread());
            EXPECT_EQ(thread.StopForExitCode(), kExitCode);
            EXPECT_TRUE(thread.m_stopped && !thread.IsRunning());
            EXPECT_EQ(thread.m_steps, apartment + " run exit end:none;");
        }
    }
}

TEST(Thread, DoesNotRunAfterAFailedStart)
{
    CTestThread thread;
    thread.m_initResult = 0;
    EXPECT_FALSE(thread.Create());
    EXPECT_EQ(thread.StopForExitCode(), kFailed);
    EXPECT_EQ(std::exchange(thread.m_steps, {}), "none exit end:none;");

    thread.m_options.m_comModel = ComModel{4};
    EXPECT_FALSE(thread.Create());
    EXPECT_TRUE(thread.Stop(kPatienceMs));
    EXPECT_EQ(thread.m_steps, "refused end:none;");
    EXPECT_EQ(thread.m_apartmentFailure, E_FAIL);
}

// A Create that hears of a failed start hands the object back, and its caller may then destroy it: no hook may run on
// it after that.
TEST(Thread, ReportsAFailedStartOnlyOnceItsHooksHaveRun)
{
    static const DWORD testThread = GetCurrentThreadId();
    static CTestThread* observed = nullptr;
    const CImportHook reporting(
        GetThisModule(), "SetEvent", +[](HANDLE event) {
            if (observed && GetCurrentThreadId() != testThread && event != observed->m_stopEvent.GetHandle()) {
                observed->m_steps += " reported";
            }
            return REAL("kernel32.dll", SetEvent)(event);
        });
    const std::pair<ComModel, std::string> cases[] = {{ComModel{4}, "refused reported end:none;"},
                                                      {ComModel::None, "none exit reported end:none;"}};
    for (const auto& [model, steps] : cases) {
        CTestThread thread;
        thread.m_options.m_comModel = model;
        thread.m_initResult = 0;
        observed = &thread;
        EXPECT_FALSE(thread.Create());
        EXPECT_TRUE(thread.Stop(kPatienceMs));
        observed = nullptr;
        EXPECT_EQ(thread.m_steps, steps);
    }
}

TEST(Thread, IsNotStartedWithoutMemoryOrWhenTheSystemRefuses)
{
    CTestThread thread;
    CAllocationSpy spy;
    spy.FailAt(0, Shortage::Once);
    EXPECT_FALSE(thread.Create());
    const CImportHook refusal(GetThisModule(), "_beginthreadex", +[] { return uintptr_t{0}; });
    EXPECT_FALSE(thread.Create());
    EXPECT_TRUE(!thread.IsRunning() && thread.WaitForExit(INFINITE) && thread.Stop(0));
    EXPECT_EQ(thread.Resume(), kFailed);
    EXPECT_EQ(thread.m_steps, "");
}

TEST(Thread, StopsTheOneBeforeEvenWhenThatIsSuspended)
{
    CTestThread thread;
    ASSERT_TRUE(thread.Create());
    const CAutoHandle first(OpenThread(THREAD_SUSPEND_RESUME, FALSE, thread.GetThreadId()));
    SuspendThread(first.Get());
    ASSERT_EQ(SuspendThread(first.Get()), 1U);

    ASSERT_TRUE(thread.Create());
    EXPECT_FALSE(thread.WaitForExit(1)) << "The request to stop was meant for the first";
    EXPECT_EQ(thread.m_steps, "none run exit end:none;none");
}

TEST(Thread, IsTerminatedWhenItDoesNotStopInTime)
{
    CEvent working(false);
    CEvent never(false);
    CTestThread thread;
    thread.m_work = [&] { SignalObjectAndWait(working.GetHandle(), never.GetHandle(), kPatienceMs, FALSE); };
    ASSERT_TRUE(thread.Create() && Await(working));
    EXPECT_EQ(thread.StopForExitCode(1), kFailed);
    EXPECT_FALSE(thread.m_stopped);
}

TEST(Thread, DoesNotWaitForItself)
{
    CTestThread thread;
    thread.m_work = [&] { EXPECT_TRUE(thread.IsCurrentThread() && thread.WaitForExit(kPatienceMs)); };
    ASSERT_TRUE(thread.Create());
    EXPECT_EQ(thread.StopForExitCode(), kExitCode);
}

// The end wins where both are ready. An event without a handle cancels nothing, and the thread does not wait for
// itself.
TEST(Thread, IsWaitedForUnlessTheCancellingEventComesFirst)
{
    CEvent cancel(true);
    CTestThread thread;
    thread.m_work = [&] {
        const CEvent never(false);
        EXPECT_EQ(thread.WaitForExitUnless(never), WaitEnd::Object);
        EXPECT_TRUE(Await(thread.m_stopEvent));
    };
    ASSERT_TRUE(thread.Create());
    EXPECT_EQ(thread.WaitForExitUnless(cancel), WaitEnd::Cancelled);

    ASSERT_TRUE(cancel.Reset());
    CBackground cancelled([&] { EXPECT_EQ(thread.WaitForExitUnless(cancel), WaitEnd::Cancelled); });
    EXPECT_FALSE(cancelled.IsDone());
    ASSERT_TRUE(cancel.Set());
    cancelled.Join();

    CBackground ended([&] { EXPECT_EQ(thread.WaitForExitUnless(CEvent()), WaitEnd::Object); });
    EXPECT_FALSE(ended.IsDone());
    thread.RequestStop();
    ended.Join();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.WaitForExitUnless(cancel), WaitEnd::Object);
    EXPECT_EQ(thread.m_steps, "none run exit end:none;");
}

TEST(Thread, CanDeleteItselfWhileCreateIsStillWaiting)
{
    struct CShortLived final : CThread
    {
        explicit CShortLived(CEvent& gone) : m_gone(gone) { m_options.m_autoDelete = m_options.m_waitForStart = true; }
        ~CShortLived() override { m_gone.Set(); }
        DWORD Run() override { return 0; }

        CEvent& m_gone;
    };

    for (int round = 0; round < 50; ++round) {
        CEvent gone(false);
        ASSERT_TRUE((new CShortLived(gone))->Create());
        ASSERT_TRUE(Await(gone));
    }
}

// The wait is refused to the thread that calls Create, which gives up and is gone before the new thread has started.
TEST(Thread, StartsAfterCreateHasGivenUpWaitingForIt)
{
    static std::atomic<DWORD> refusedThread = 0;
    const CImportHook refusal(
        GetThisModule(), "WaitForMultipleObjectsEx",
        +[](DWORD count, const HANDLE* handles, BOOL all, DWORD timeoutMs, BOOL alertable) {
            if (GetCurrentThreadId() == refusedThread) {
                SetLastError(ERROR_INVALID_HANDLE);
                return WAIT_FAILED;
            }
            return REAL("kernel32.dll", WaitForMultipleObjectsEx)(count, handles, all, timeoutMs, alertable);
        });
    CEvent mayStart(false);
    CTestThread thread;
    thread.m_initialize = [&] { EXPECT_TRUE(Await(mayStart)); };
    CBackground([&] {
        refusedThread = GetCurrentThreadId();
        EXPECT_FALSE(thread.Create());
    }).Join();
    CBackground([] {}).Join(); // Wine frees the stack of a thread that has ended when the next one ends.

    mayStart.Set();
    EXPECT_EQ(thread.StopForExitCode(), kExitCode);
    EXPECT_EQ(thread.m_steps, "none run exit end:none;");
}

TEST(ComInitializer, UndoesOnlyItsOwnEntryAndOnlyOnItsOwnThread)
{
    CComInitializer outer;
    ASSERT_EQ(outer.Initialize(ComModel::SingleThreaded), S_OK);
    EXPECT_EQ(CComInitializer().Initialize(ComModel::SingleThreaded), S_FALSE);
    EXPECT_EQ(CComInitializer().Initialize(ComModel::Multithreaded), RPC_E_CHANGED_MODE);
    CBackground([&] { outer.Uninitialize(); }).Join();
    EXPECT_EQ(ApartmentOfThisThread(), "single");

    outer.Uninitialize();
    EXPECT_EQ(ApartmentOfThisThread(), "none");
}

} // namespace
} // namespace vaq::test
