// The engine among failures: of memory, and of each library around it.

#include "sdk/qxTrust.h"
#include "tests/engine/EngineTest.h"
#include "tests/probes/AllocationSpy.h"

namespace vaq::test {
namespace {

class FaultTest : public EngineTest
{
protected:
    // A session that calls on every library of the suite, and gives none of them cause to fail.
    void ScriptRichSession(const std::vector<Update>& updates)
    {
        EnableFeatureItem2();
        ProvideFeature(m_stage, L"Connection", MakeRecord({}),
                       MakeRecord({{1, true}, {4, MakeString(L"proxy")}, {6, 80UL}}));
        Set(L"VAQ\\Dynamic\\SubscriberChannel", L"name", L"a channel");
        Set(L"VAQ\\Settings\\Rules", L"UseSampleRate", 0);
        Script().Start().Install(updates);
    }

    void NewHostSession()
    {
        m_session = NewSession(L"Host");
        m_session.host->m_clientId = GUID_ClientKind1;
    }

    size_t FinalReports() const
    {
        return Calls({L"Host.Succeeded", L"Host.Failed", L"Host.Aborted", L"Host.Skipped"}).size();
    }

    bool IsIdle() const
    {
        Record status;
        return m_session.worker->GetData(DATAID_Status, 0, status.Put()) == S_OK &&
               Describe(status, StatusKey::State) == L"1";
    }

    static Texts LoadedStandIns()
    {
        Texts loaded;
        std::ranges::copy_if(kStandIns, std::back_inserter(loaded), GetModuleHandleW);
        return loaded;
    }
};

// The error client has a loop of its own, and is off in these.
class OutOfMemoryTest : public FaultTest, public testing::WithParamInterface<Shortage>
{
protected:
    OutOfMemoryTest()
    {
        m_installation.Delete(L"Tarnwell\\Debug");
        FixRandomNumbers(1);
    }

    // Fails each allocation of `work` in turn, once all that the engine keeps for good has been made.
    template <class Work, class Check>
    void FailEachAllocation(Work work, Check check)
    {
        for (int warmUp = 0; warmUp < 2; ++warmUp) {
            work();
            check();
        }
        const DWORD objects = m_engine->GetObjectCount();
        const Texts libraries = LoadedStandIns();
        CAllocationSpy spy(m_engine->GetHandle());
        size_t number = 0;
        for (bool failed = true; failed && !HasFailure(); ++number) {
            SCOPED_TRACE(testing::Message() << "allocation " << number);
            m_stage.ForgetCalls();
            spy.FailAt(number, GetParam());
            work();
            failed = spy.StopFailing();
            check();
            EXPECT_EQ(m_engine->GetObjectCount(), objects);
            EXPECT_EQ(spy.GetBytesInUse(), 0);
            EXPECT_EQ(LoadedStandIns(), libraries);
        }
        std::printf("%zu allocation points\n", number - 1);
    }
};

TEST_P(OutOfMemoryTest, SessionAlwaysEndsAndLeavesNothing)
{
    ScriptRichSession({{.name = L"the definitions", .component = COMPONENT_StandardDefs, .rebootRequired = true},
                       {.name = L"the failed one", .status = 205}});
    NewHostSession();
    const CRefPtr<CHost> host = m_session.host;
    m_session.worker.Reset();

    bool started = false;
    const auto session = [&] {
        m_stage.ForgetCalls();
        m_session.worker = m_engine->CreateWorker();
        started = m_session.worker && m_session.worker->Initialize(host) == S_OK && m_session.worker->Start() == S_OK;
        if (started) {
            m_session.AwaitEnd();
        }
    };
    // A gate that was not left would have the next session skipped.
    FailEachAllocation(session, [&] {
        EXPECT_EQ(m_stage.Calls(L"Host.Started").size(), started);
        EXPECT_EQ(FinalReports(), started);
        EXPECT_EQ(m_stage.Calls(L"Host.Skipped"), Texts{});
        EXPECT_TRUE(!m_session.worker || IsIdle());
        m_session.worker.Reset();
    });
    EXPECT_EQ(FinalReport(), L"Succeeded(0x0)");
}

TEST_P(OutOfMemoryTest, DeploymentAnswersAndLeavesNothing)
{
    SetLowBandwidthMode(true);
    m_stage.Provide(L"VrDvCbk.CallbackData",
                    MakeRecord({{CallbackDataKey::ContentType, MakeString(L"CompactModel_Static")},
                                {CallbackDataKey::ReturnStatus, ReturnStatus_Deployed}}));
    DWORD result = 0;
    const auto deploy = [&] {
        m_installation.SetToken(L"VRDEFAULTDEF", L"StandardDefs");
        result = DEPLOY_RESULT_NO_CALLBACK;
        if (const auto authorization = Adopt(m_engine->CreateAuthorizationManager2Instance())) {
            authorization->SetPackageName(L"malware signatures 3.1 std x64");
            authorization->IsAuthorized();
        }
        if (const auto deployment = Adopt(m_engine->CreateDeploymentManager3Instance())) {
            deployment->SetPackageName(L"malware signatures 3.1 std x64");
            result = deployment->Deploy(true);
        }
    };
    FailEachAllocation(deploy, [&] { EXPECT_EQ(result, m_stage.Calls(L"VrDvCbk.Deploy").empty() ? 124U : 0U); });
    EXPECT_EQ(m_stage.Calls(L"Pings.Submit(22300").size(), 1U);
}

// What the engine makes on first use is made under the same shortage, by a DLL that is loaded afresh each time.
TEST_P(OutOfMemoryTest, FirstUseOfTheModuleIsTriedAgain)
{
    SetLowBandwidthMode(true);
    const auto isRefused = [&] {
        const auto manager = Adopt(m_engine->CreateAuthorizationManager2Instance());
        return manager && (manager->SetPackageName(L"StandardDefs"), manager->IsAuthorized() == AUTH_RESULT_REFUSED);
    };
    size_t number = 0;
    for (bool failed = true; failed && !HasFailure(); ++number) {
        ReloadEngine();
        CAllocationSpy spy(m_engine->GetHandle());
        spy.FailAt(number, GetParam());
        isRefused();
        failed = spy.StopFailing();
        EXPECT_TRUE(isRefused()) << "allocation " << number;
    }
    std::printf("%zu allocation points\n", number - 1);
}

INSTANTIATE_TEST_SUITE_P(, OutOfMemoryTest, testing::Values(Shortage::Once, Shortage::Lasting),
                         [](const auto& test) { return test.param == Shortage::Once ? "Once" : "Lasting"; });

enum class SiblingFault
{
    Missing,
    Refused,
    FailsItsCalls,
    CreatesNoObject,
    HandsOutNothing,
};

class SiblingTest : public FaultTest, public testing::WithParamInterface<SiblingFault>
{
protected:
    void Break(const std::wstring& library)
    {
        switch (GetParam()) {
        case SiblingFault::Missing:
            return Uninstall(library);
        case SiblingFault::Refused:
            return m_stage.Answer(L"qxVrTrst.CheckFile(" + library, IFileTrust::NotTrusted);
        case SiblingFault::CreatesNoObject:
            return m_stage.Answer(library + L".CreateInstance", S_FALSE);
        default:
            m_stage.Answer(library + L".", GetParam() == SiblingFault::FailsItsCalls ? E_FAIL : S_FALSE);
            m_stage.Answer(library + L".Load", S_OK);
            m_stage.Answer(library + L".CreateInstance", S_OK);
        }
    }

    // Only the update client is needed for a session, and the verifier for that. The verifier itself is not verified,
    // and an answer of 1 is a good one for it.
    bool EndsTheSession(const std::wstring& library) const
    {
        const bool harmless = GetParam() == SiblingFault::Refused || GetParam() == SiblingFault::HandsOutNothing;
        return library == L"DvnClient" || (library == L"qxVrTrst" && !harmless);
    }

    DWORD Deploy() const { return Adopt(m_engine->CreateDeploymentManager3Instance())->Deploy(true); }
};

TEST_P(SiblingTest, SessionEndsAndTheNextOneIsWhole)
{
    ScriptRichSession({{L"1", COMPONENT_StandardDefs},
                       {L"2", COMPONENT_CommunityDefs},
                       {L"3", COMPONENT_NetworkRuleDefs},
                       {L"4", COMPONENT_SpamDefs},
                       {L"5", COMPONENT_AccountServiceConfig},
                       {.name = L"6", .rebootRequired = true}});
    for (const std::wstring library : kStandIns) {
        SCOPED_TRACE(testing::Message() << library);
        ReloadEngine();
        NewHostSession();
        Break(library);
        Run();
        Deploy();
        EXPECT_EQ(FinalReports(), 1U);
        EXPECT_TRUE(FinalReport().starts_with(EndsTheSession(library) ? L"Failed" : L"Succeeded")) << FinalReport();

        m_stage.ForgetRules();
        if (GetParam() == SiblingFault::Missing) {
            m_installation.Install(library + L".dll");
        }
        Run();
        EXPECT_EQ(Deploy(), 0U);
        EXPECT_EQ(FinalReport(), L"Succeeded(0x0)");
        for (const wchar_t* call :
             {L"AVBridge.On", L"NEVODVN.On", L"FWPrep.On", L"asAide.On", L"qxsubeng.On", L"VornDCD.On",
              L"qxJobMgr.Schedule", L"qxGEvt.Submit", L"qxIPC.Send", L"ServiceFlag.GetFlag",
              L"Pings.Submit(8901, 0, a=1, b=0, c=1", L"qxSet.PutBinary"}) {
            EXPECT_EQ(m_stage.Calls(call).size(), 1U) << call;
        }
    }
}

constexpr const char* kFaultNames[] = {"Missing", "Refused", "FailsItsCalls", "CreatesNoObject", "HandsOutNothing"};

INSTANTIATE_TEST_SUITE_P(, SiblingTest,
                         testing::Values(SiblingFault::Missing, SiblingFault::Refused, SiblingFault::FailsItsCalls,
                                         SiblingFault::CreatesNoObject, SiblingFault::HandsOutNothing),
                         [](const auto& test) { return kFaultNames[test.index]; });

} // namespace
} // namespace vaq::test
