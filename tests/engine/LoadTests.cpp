// The engine under races and over a long life.

#include "tests/engine/EngineTest.h"
#include "tests/engine/LifetimeWitness.h"

#include <algorithm>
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
        for (size_t way = 0; way < std::size(kEndings); ++way) {
            stage.On(L"Racer." + std::wstring(kEndings[way]), [this, way](IBase*) {
                ++m_endings[way];
                return End();
            });
        }
        stage.On(L"DvnClient.Run", [this](IBase*) { return Expect(++m_running == 1); });
        stage.On(L"DvnClient.Return", [this](IBase*) { return Expect(--m_running == 0); });
    }

    // Whether the race has ended sessions in each of the ways that it should: all but the first.
    bool HasEndedEachWay() const
    {
        return std::all_of(std::begin(m_endings) + 1, std::end(m_endings), [](const auto& count) { return count > 0; });
    }

    std::atomic<int> m_started = 0;
    std::atomic<int> m_ended = 0;
    std::atomic<int> m_violations = 0;

private:
    static constexpr const wchar_t* kEndings[] = {L"Failed", L"Succeeded", L"Aborted", L"Skipped"};
    static inline thread_local int t_reports = -1;

    LONG Begin() { return ++m_started, Expect(std::exchange(t_reports, 0) == -1); }
    LONG End() { return ++m_ended, Expect(++t_reports == 1); }
    LONG Expect(bool holds) { return m_violations += !holds, S_OK; }

    std::atomic<int> m_running = 0;
    std::atomic<int> m_endings[std::size(kEndings)] = {};
};

TEST_F(LoadTest, WorkersRacedFromManyThreadsNeverOverlapAndAlwaysEnd)
{
    constexpr size_t kThreads = 6;
    constexpr int kSessions = 400;
    m_installation.Delete(L"Tarnwell\\Debug");
    Install({{L"warm-up"}});
    const DWORD objects = m_engine->GetObjectCount();

    Script(L"Racer").Event(EventQuickCheckStart).Start().Install({{L"one"}, {L"two"}});
    CTally tally(m_stage);
    const auto witness = NewObject<CLifetimeWitness>();
    CSeat seats[4];
    const CRefPtr<CHost> hosts[] = {NewSession(L"Racer", 10).host, NewSession(L"Racer", 40).host,
                                    NewSession(L"Racer", 90).host};
    for (CSeat& seat : seats) {
        seat.Replace(witness->CreateWorker(*m_engine));
    }

    // A loaded machine may take long to skip a session: the race goes on until it has, within a limit.
    RunOnThreads(kThreads, [&](size_t thread) {
        std::mt19937 random(20261226 + thread);
        while (tally.m_started < kSessions || (!tally.HasEndedEachWay() && tally.m_started < 10 * kSessions)) {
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
                seat.Replace(witness->CreateWorker(*m_engine));
            } else {
                Record status;
                EXPECT_EQ(worker->GetData(DATAID_Status, 0, status.Put()), S_OK);
            }
        }
    });

    for (CSeat& seat : seats) {
        seat.Replace(nullptr);
    }
    ASSERT_TRUE(witness->AwaitAllDeaths());
    EXPECT_EQ(tally.m_ended, tally.m_started);
    EXPECT_EQ(tally.m_violations, 0);
    EXPECT_EQ(m_engine->GetObjectCount(), objects);
    for (const wchar_t* report : {L"Succeeded", L"Aborted", L"Skipped"}) {
        const size_t count = m_stage.Calls(L"Racer." + std::wstring(report)).size();
        EXPECT_NE(count, 0U) << report;
        std::printf("%ls: %zu\n", report, count);
    }
}

class SoakTest : public EngineTest
{
protected:
    // Both items lead to libraries that the engine loads for one use; the failed one also to a stored report.
    SoakTest()
    {
        EnableFeatureItem2();
        Set(L"VAQ\\Settings\\Rules", L"UseSampleRate", 0);
        Set(L"HVD\\VAQ\\KelQualErrorCodes", L"2147500037", 0);
        Script()
            .Start()
            .Install({{L"StandardDefs", COMPONENT_StandardDefs},
                      {L"rules", COMPONENT_NetworkRuleDefs},
                      {.name = L"failed", .status = 205}})
            .Finish(E_FAIL);
    }

    template <class Round>
    void ExpectLevel(int rounds, Round round)
    {
        const auto measureAfter = [&](int count) {
            for (int i = 0; i < count && !HasFailure(); ++i) {
                round();
            }
            m_stage.ForgetCalls();
            return std::tuple(m_engine ? m_engine->GetObjectCount() : 0, CountHandles(), CountHeapBlocks());
        };
        const auto warm = measureAfter(5);
        EXPECT_EQ(measureAfter(rounds), warm) << "objects, handles, heap blocks";
    }
};

TEST_F(SoakTest, HundredsOfSessionsLeaveNothing)
{
    ExpectLevel(300, [&] {
        Run();
        EXPECT_EQ(FinalReport(), L"Failed(0x80004005)");
    });
}

TEST_F(SoakTest, LoadingRunningAndFreeingTheDllLeavesNothing)
{
    UnloadEngine();
    ExpectLevel(100, [&] {
        m_engine.emplace(m_installation);
        m_session = NewSession(L"Host");
        Run();
        EXPECT_EQ(FinalReport(), L"Failed(0x80004005)");
        m_session = {};
        m_engine.reset();
        for (const std::wstring_view library : kStandIns) {
            EXPECT_EQ(GetModuleHandleW(library.data()) != nullptr, library == L"FWPrep") << library.data();
        }
        UnloadEngine();
    });
}

// The session's thread dies inside the update client, with the gate held and libraries in use.
void ExitInTheMiddleOfASession()
{
    CStage stage;
    Hold hold;
    std::optional<CInstallation> installation(std::in_place, GetSandbox(), GetBinaries());
    InstallSuite(*installation);
    const CEngine engine(*installation);
    CScript::For(stage).Start().Wait(hold);
    const Session session = {NewObject<CHost>(stage, L"Host", MakeRecord({})), engine.CreateWorker()};
    session.worker->Initialize(session.host);
    session.Start();
    const bool running = Await(hold.reached);
    installation.reset();
    ExitProcess(running ? 42 : 1);
}

TEST(ProcessExit, NeitherHangsNorCrashesInTheMiddleOfASession)
{
    EXPECT_EXIT(ExitInTheMiddleOfASession(), testing::ExitedWithCode(42), "");
}

} // namespace
} // namespace vaq::test
