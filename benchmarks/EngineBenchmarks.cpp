/*
 * Measures sessions, a traced event and an unsampled report, each as a ratio to a baseline, and
 * prints one row for each figure. MeasureEngine makes a temporary suite, a stage and an engine and
 * lends them to the steps. The sessions share the stage, which records their calls; a session's
 * success is checked from that record, and the bare session takes its list of libraries from it.
 * The steps in MeasureSessions therefore depend on which session ran last.
 */
#include "benchmarks/Ratio.h"
#include "errorclient/qxKelErrorInstance.h"
#include "foundation/system/qxThread.h"
#include "standins/stage/Host.h"
#include "standins/stage/Script.h"
#include "standins/stage/Suite.h"
#include "standins/stage/TemporarySuite.h"
#include "tests/probes/AllocationSpy.h"

#include <cstdlib>

namespace vaq::bench {
namespace {

using namespace standin;

// Two minutes at most, both for the host to see a session end and for the bare thread to exit.
constexpr DWORD kPatienceMs = 120'000;

// Sessions that install a number of items, which are spread over components of five libraries.
class CSessions
{
public:
    // The item count names both the script and the host's record, so the sessions of 10,000, 1,000
    // and 20 items keep different names on the one stage they share.
    CSessions(const CEngine& engine, CStage& stage, size_t itemCount) : m_engine(engine), m_stage(stage)
    {
        constexpr const wchar_t* kComponents[] = {COMPONENT_MalwareDefs, COMPONENT_CommunityDefs, COMPONENT_SpamDefs,
                                                  COMPONENT_NetworkRuleDefs, COMPONENT_IntrusionDefs};
        std::vector<Update> updates;
        for (size_t i = 0; i < itemCount; ++i) {
            // The items go round the five components in turn: items 0 and 5 both fall to the
            // first, and item 7 to the third, as 7 % 5 is 2.
            updates.push_back({L"Update " + std::to_wstring(i), kComponents[i % std::size(kComponents)]});
        }
        const std::wstring name = std::to_wstring(itemCount);
        CScript::For(stage, name).Start().Install(updates);
        m_spHost = NewObject<CHost>(stage, L"Host", MakeRecord({{0, MakeString(name)}}));
        m_spWorker->Initialize(m_spHost);
    }

    void operator()() const
    {
        // Calls left by an earlier run would add to the count of Host.Succeeded below, which must
        // be exactly one. It also means that the stage holds one session's calls afterwards.
        m_stage.ForgetCalls();
        Require(m_spWorker->Start() == S_OK && m_spHost->AwaitEnd(kPatienceMs), "a session");
        Require(m_stage.Calls(L"Host.Succeeded").size() == 1, "a successful session");
    }

    // The worker keeps a session's callback records until the next one, so they are measured on a new worker.
    double MeasurePeakHeap()
    {
        m_spWorker = m_engine.CreateWorker();
        m_spWorker->Initialize(m_spHost);
        // Made after the new worker is created and initialized, so that only the session itself
        // runs during the spy's life.
        const test::CAllocationSpy spy(m_engine.GetHandle());
        (*this)();
        return static_cast<double>(spy.GetPeakBytes());
    }

private:
    const CEngine& m_engine;
    CStage& m_stage;
    CRefPtr<CHost> m_spHost;
    // Must stay below m_engine, because members are initialized in the order of their declaration
    // and this initializer uses the engine.
    CRefPtr<IWorker> m_spWorker = m_engine.CreateWorker();
};

// What no session can do without: a thread in the multithreaded apartment, and the loading of the libraries.
class CBareSession final : private CThread
{
public:
    // Takes the libraries from the calls of the session that has just run.
    CBareSession(const CInstallation& installation, const CStage& stage)
    {
        m_options.m_comModel = ComModel::Multithreaded;
        for (const std::wstring& call : stage.Calls()) {
            // A recorded call such as "Abc.Load()" becomes the path of "Abc.dll": the text before
            // the first dot is the library's name.
            if (call.ends_with(L".Load()")) {
                m_paths.push_back(installation.PathOf(call.substr(0, call.find(L'.')) + L".dll"));
            }
        }
    }

    // The order of the conditions matters: m_allLoaded is written by the thread, so it is read
    // only once the thread is known to have exited.
    void operator()() { Require(Create() && WaitForExit(kPatienceMs) && m_allLoaded, "loading the stand-ins"); }

private:
    DWORD Run() override
    {
        // Stops at the first library that fails to load, which then fails the whole measurement
        // through m_allLoaded.
        m_allLoaded = std::ranges::all_of(m_paths, [](auto& path) { return CDynamicLibrary().LoadEx(path.c_str()); });
        return 0;
    }

    std::vector<std::wstring> m_paths;
    bool m_allLoaded = false;
};

void MeasureSessions(const CInstallation& installation, const CEngine& engine, CStage& stage)
{
    // Ten times the items should cost about ten times as much. A target of 12 leaves some room for
    // noise, while quadratic growth would come near 100.
    CSessions large(engine, stage, 10'000);
    CSessions small(engine, stage, 1'000);
    PrintRow("a session with 10,000 items, in time", "one with 1,000", TimeRatio(5, std::ref(large), std::ref(small)),
             12);
    PrintRow("the same, in peak heap", "one with 1,000", large.MeasurePeakHeap() / small.MeasurePeakHeap(), 12);

    CSessions usual(engine, stage, 20);
    // Each run begins by forgetting the earlier calls, so the bare session below sees the loads of
    // the second run alone. Were another session run in between, its loads would be taken instead.
    usual();
    usual(); // The first session of a worker also loads the update client.
    CBareSession bare(installation, stage);
    PrintRow("a session with 20 items", "a COM thread and the same DLL loads",
             TimeRatio(41, std::ref(usual), std::ref(bare)), 1.5);
}

template <class Step>
Work Repeat(int count, Step step)
{
    // Copies the count and the step into the work. What the step itself captured by reference must
    // still outlive the measurement. One call of the work makes all the repetitions, so the cost
    // of calling through std::function is spread over them.
    return [=] {
        for (int i = 0; i < count; ++i) {
            step();
        }
    };
}

void MeasureTracedEvent(const CEngine& engine)
{
    constexpr int kCount = 5'000'000;
    const auto sink = Query<IUpdateEventSink>(engine.CreateWorker());
    const Record data = MakeRecord({{EventDataKey::Url, L"https://updates.example/file"}});
    // Both sides make the same number of calls through the same sink in the same loop, so the
    // ratio compares the calls rather than the loops.
    PrintRow("an event that is only traced, tracing off", "an empty virtual call",
             TimeRatio(21, Repeat(kCount, [&] { sink->OnEvent(EventDownloadFileStart, data); }),
                       Repeat(kCount, [&] { sink->OnEventReserved(); })),
             3);
}

void MeasureUnsampledReport()
{
    constexpr int kCount = 50'000;
    // MAXDWORD stands in the place of the sample rate, the argument on which the row's "not
    // sampled" rests.
    const auto report = [] { CErrorInstance().Report(nullptr, nullptr, 0, 0, 0, false, true, MAXDWORD, nullptr); };
    const auto draw = [] {
        unsigned number = 0;
        Require(rand_s(&number) == 0, "rand_s");
    };
    PrintRow("a report that is not sampled", "one rand_s", TimeRatio(21, Repeat(kCount, report), Repeat(kCount, draw)),
             3);
}

} // namespace

void MeasureEngine()
{
    // Declared first and so destroyed last: the stage and the engine are gone before the suite
    // that the engine was made from.
    const CTemporarySuite suite;
    CStage stage;
    const CEngine engine(suite.GetInstallation());
    MeasureSessions(suite.GetInstallation(), engine, stage);
    MeasureTracedEvent(engine);
    MeasureUnsampledReport();
}

} // namespace vaq::bench
