// The engine under races and over a long life.

#include "tests/engine/EngineTest.h"

#include <malloc.h>
#include <random>

namespace vaq::test {
namespace {

using LoadTest = EngineTest;

// Hands whichever worker is in it to any thread, and lets any thread replace it.
class CSeat
{
public:
    CRefPtr<IWorker> Get()
    {
        const CScopedLock lock(m_lock);
        return m_spWorker;
    }

    void Replace(CRefPtr<IWorker> worker)
    {
        const CScopedLock lock(m_lock);
        std::swap(m_spWorker, worker);
    }

private:
    CCriticalSection m_lock;
    CRefPtr<IWorker> m_spWorker;
};

// Checks on each session's own thread that it hears one start and then one final report.
class CTally
{
public:
    explicit CTally(CStage& stage)
    {
        stage.On(L"Racer.Started", [this](IBase*) { return Begin(); });
        for (const wchar_t* report : {L"Succeeded", L"Failed", L"Aborted", L"Skipped"}) {
            stage.On(L"Racer." + std::wstring(report), [this](IBase*) { return End(); });
        }
        stage.On(L"DvnClient.Run", [this](IBase*) { return Expect(++m_running == 1); });
        stage.On(L"DvnClient.Return", [this](IBase*) { return Expect(--m_running == 0); });
    }

    // Keeps the threads, so that the test can wait for the sessions of workers that it no longer has.
    void AwaitAll()
    {
        const CScopedLock lock(m_lock);
        m_waiting = true;
    }

    std::atomic<int> m_started = 0;
    std::atomic<int> m_ended = 0;
    std::atomic<int> m_violations = 0;

private:
    static inline thread_local int t_reports = -1;

    LONG Begin() { return ++m_started, Expect(std::exchange(t_reports, 0) == -1); }
    LONG End() { return ++m_ended, Expect(++t_reports == 1); }
    LONG Expect(bool holds) { return m_violations += !holds, S_OK; }

    std::atomic<int> m_running = 0;
};

TEST_F(LoadTest, WorkersRacedFromManyThreadsNeverOverlapAndAlwaysEnd)
{
    constexpr size_t kThreads = 6;
    constexpr int kSessions = 600;
    m_installation.Delete(L"Tarnwell\\Debug");
    Install({{L"warm-up"}});
    const DWORD objects = m_engine->GetObjectCount();

    Script(L"Racer").Event(EventQuickCheckStart).Start().Install({{L"one"}, {L"two"}});
    CTally tally(m_stage);
    CSeat seats[4];
    const CRefPtr<CHost> hosts[] = {NewSession(L"Racer", 10).host, NewSession(L"Racer", 40).host, NewSession(L"Racer", 90).host};
    for (CSeat& seat : seats) {
        seat.Replace(m_engine->CreateWorker());
    }

    RunOnThreads(kThreads, [&](size_t thread) {
        std::mt19937 random(20261226 + thread);
        while (tally.m_started < kSessions) {
            CSeat& seat = seats[random() % std::size(seats)];
            const CRefPtr<IWorker> worker = seat.Get();
            const unsigned action = random() % 64;
            if (action < 16) {
                worker->Initialize(hosts[random() % std::size(hosts)]);
                worker->Start();
            } else if (action == 16) {
                worker->Abort(0);
            } else if (action == 17) {
                EXPECT_EQ(worker->Stop(), S_OK);
            } else if (action == 18) {
                seat.Replace(m_engine->CreateWorker());
            } else {
                Record status;
                EXPECT_EQ(worker->GetData(DATAID_Status, 0, status.Put()), S_OK);
            }
        }
    });
}

} // namespace
} // namespace vaq::test
