#include "foundation/system/qxReadWriteLock.h"
#include "foundation/system/qxSingleton.h"
#include "tests/probes/ImportHook.h"
#include "tests/support/Test.h"

namespace vaq::test {
namespace {

TEST(CriticalSection, IsReentrantAndShutsOtherThreadsOut)
{
    CCriticalSection section;
    volatile size_t total = 0;
    RunOnThreads(8, [&](size_t) {
        for (int round = 0; round < 20'000; ++round) {
            ASSERT_TRUE(section.Lock(/*timeoutMs=*/0, false));
            const CScopedLock again(section);
            section.Unlock();
            total = total + 1;
        }
    });
    EXPECT_EQ(total, 160'000U);
}

TEST(CriticalSection, RefusesToBeEnteredWhenTheSystemHadNoMemoryForIt)
{
    std::optional<CCriticalSection> section;
    {
        const CImportHook hook(
            GetThisModule(), "InitializeCriticalSection",
            +[](CRITICAL_SECTION*) { RaiseException(STATUS_NO_MEMORY, 0, 0, nullptr); });
        section.emplace();
    }
    CScopedLock lock(*section);
    EXPECT_FALSE(lock.IsLocked() || section->Unlock());
    EXPECT_TRUE(lock.Unlock());
    EXPECT_TRUE(section->Init() && CScopedLock(*section).IsLocked());
}

TEST(Event, StaysSetUntilItIsResetAndFailsWithoutAHandle)
{
    CEvent event;
    EXPECT_FALSE(event.Lock(INFINITE, false) || event.Set() || event.Reset());
    ASSERT_TRUE(event.Create(true));
    EXPECT_TRUE(event.Lock(0, false) && event.Lock(0, true));
    EXPECT_TRUE(event.Reset());
    EXPECT_FALSE(event.Lock(0, false) || event.Lock(1, true));
}

TEST(Semaphore, CountsToOne)
{
    CSemaphore semaphore;
    EXPECT_TRUE(semaphore.Unlock());
    EXPECT_FALSE(semaphore.Unlock());
    EXPECT_TRUE(semaphore.Lock(0, false));
    EXPECT_FALSE(semaphore.Lock(0, false));
}

// The object wins where both are ready, and takes its count only when it wins. An event without a handle cancels
// nothing.
TEST(Semaphore, IsTakenUnlessTheCancellingEventComesFirst)
{
    CSemaphore semaphore;
    CEvent cancel(true);
    EXPECT_EQ(semaphore.LockUnless(cancel), WaitEnd::Cancelled);
    ASSERT_TRUE(semaphore.Unlock());
    EXPECT_EQ(semaphore.LockUnless(cancel), WaitEnd::Object);
    EXPECT_FALSE(semaphore.Lock(0, false));

    ASSERT_TRUE(cancel.Reset());
    CBackground waiting([&] { EXPECT_EQ(semaphore.LockUnless(cancel), WaitEnd::Cancelled); });
    EXPECT_FALSE(waiting.IsDone());
    ASSERT_TRUE(cancel.Set());
    waiting.Join();
    EXPECT_TRUE(semaphore.Unlock());
    EXPECT_EQ(semaphore.LockUnless(CEvent()), WaitEnd::Object);
}

TEST(AutoHandle, ClosesWhatItHeldAndKeepsWhatWouldNotClose)
{
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CAutoHandle handle(event);
    SetHandleInformation(event, HANDLE_FLAG_PROTECT_FROM_CLOSE, HANDLE_FLAG_PROTECT_FROM_CLOSE);
    EXPECT_FALSE(handle.Close());
    EXPECT_EQ(handle.Get(), event);

    SetHandleInformation(event, HANDLE_FLAG_PROTECT_FROM_CLOSE, 0);
    handle.Attach(INVALID_HANDLE_VALUE);
    EXPECT_FALSE(SetEvent(event) || handle.IsValid());
    EXPECT_TRUE(handle.Close());
}

TEST(Singleton, IsMadeOnceAfterAFailureAndEndsWithItsHolderUnlessTheProcessDoes)
{
    const auto token = std::make_shared<int>();
    const auto create = [&] { return new std::shared_ptr<int>(token); };
    {
        CSingleton<std::shared_ptr<int>> singleton;
        EXPECT_FALSE(singleton.Get([] { return nullptr; }));
        RunOnThreads(8, [&](size_t) { EXPECT_TRUE(singleton.Get(create)); });
        EXPECT_EQ(token.use_count(), 2);
    }
    EXPECT_EQ(token.use_count(), 1);

    g_processExiting = true;
    const std::unique_ptr<std::shared_ptr<int>> abandoned(CSingleton<std::shared_ptr<int>>().Get(create));
    EXPECT_EQ(token.use_count(), 2);
}

TEST(Singleton, NeitherHandsOutNorReplacesAnObjectThatItIsReleasing)
{
    struct Counted
    {
        std::function<void()> Release;
    } object;
    std::optional<Counted*> seen;
    {
        CSingleton<Counted> singleton;
        const auto get = [&] { return singleton.Get([&] { return &object; }); };
        get()->Release = [&, get] { seen = get(); };
    }
    EXPECT_EQ(seen, nullptr);
}

// Shows when a thread has queued for the lock, and can hold it up between that and the start of its wait.
class ReadWriteLock : public testing::Test
{
protected:
    // Returns once the work waits for the lock.
    std::unique_ptr<CBackground> Queue(std::function<void()> work)
    {
        auto thread = std::make_unique<CBackground>(std::move(work));
        EXPECT_TRUE(WaitForSingleObject(s_queued.GetHandle(), kPatienceMs) == WAIT_OBJECT_0);
        return thread;
    }

    CReadWriteLock m_lock;
    static inline CEvent s_mayWait{true};

private:
    static DWORD WINAPI Wait(DWORD, const HANDLE* handle, BOOL, DWORD timeoutMs, BOOL)
    {
        s_queued.Unlock();
        WaitForSingleObject(s_mayWait.GetHandle(), kPatienceMs);
        return WaitForSingleObject(*handle, timeoutMs);
    }

    static inline CSemaphore s_queued;
    CImportHook m_hook{GetThisModule(), "WaitForMultipleObjectsEx", Wait};
};

TEST_F(ReadWriteLock, LetsReadersShareUntilAWriterWaitsAndServesAllWritersFirst)
{
    std::string order;
    const auto write = [&] {
        const CExclusiveLock lock(m_lock);
        order += 'w';
    };
    CSharedLock held(m_lock);
    CBackground([&] { EXPECT_TRUE(CSharedLock(m_lock).IsLocked()); }).Join();
    {
        const auto writer = Queue(write);
        const auto reader = Queue([&] {
            EXPECT_TRUE(m_lock.AcquireShared(/*timeoutMs=*/0, false));
            order += 'r';
            m_lock.ReleaseShared();
        });
        const auto laterWriter = Queue(write);
        EXPECT_EQ(order, "");
        held.Unlock();
    }
    EXPECT_EQ(order, "wwr");
}

TEST_F(ReadWriteLock, WakesAReaderThatWasSlowToBeginItsWait)
{
    CExclusiveLock held(m_lock);
    s_mayWait.Reset();
    const auto slowReader = Queue([&] { EXPECT_TRUE(CSharedLock(m_lock).IsLocked()); });
    held.Unlock();
    EXPECT_TRUE(CSharedLock(m_lock).IsLocked()); // Comes and goes meanwhile.
    s_mayWait.Set();
    slowReader->Join();
}

TEST(ReadWriteLockWithoutHandles, RefusesThoseWhoWouldHaveToWaitAndStaysUsable)
{
    const auto noHandle = +[]() -> HANDLE { return nullptr; };
    const CImportHook noEvent(GetThisModule(), "CreateEventW", noHandle);
    const CImportHook noSemaphore(GetThisModule(), "CreateSemaphoreW", noHandle);
    CReadWriteLock lock;
    {
        const CExclusiveLock held(lock);
        EXPECT_FALSE(CSharedLock(lock).IsLocked() || CExclusiveLock(lock).IsLocked());
    }
    EXPECT_TRUE(CSharedLock(lock).IsLocked());
    EXPECT_TRUE(CExclusiveLock(lock).IsLocked());
}

TEST(ReadWriteLockUnderLoad, NeverLetsAWriterShareAndLeavesNobodyAsleep)
{
    CReadWriteLock lock;
    std::atomic<int> readers = 0;
    std::atomic<int> writers = 0;
    RunOnThreads(16, [&](size_t thread) {
        for (size_t round = 0; round < 500; ++round) {
            if ((thread + round) % 8 == 0) {
                const CExclusiveLock held(lock);
                ASSERT_TRUE(++writers == 1 && readers == 0);
                SwitchToThread();
                --writers;
            } else {
                const CSharedLock held(lock);
                ASSERT_TRUE(++readers > 0 && writers == 0);
                SwitchToThread();
                --readers;
            }
        }
    });
}

} // namespace
} // namespace vaq::test
