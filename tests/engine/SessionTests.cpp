#include "sdk/qxTrust.h"
#include "tests/engine/EngineTest.h"

namespace vaq::test {
namespace {

using SessionTest = EngineTest;

const std::wstring kRuntimeData = SettingsKey(L"VAQ\\Dynamic\\RuntimeData\\" + TextOf(GUID_ClientKind0));

TEST_F(SessionTest, SuccessGoesTheWholeRoadInOrder)
{
    Install({{.name = L"defs", .component = COMPONENT_MalwareDefs, .rebootRequired = true, .criticality = 5}});

    EXPECT_EQ(Calls({L"Host.", L"DvnClient.", L"Pings.Submit(8901", L"AVBridge.On", L"qxJobMgr.Schedule",
                     L"qxGEvt.Submit", L"qxIPC.Open", L"qxIPC.Send", L"qxSet.PutBinary"}),
              (Texts{L"Host.Started()",
                     L"Host.SessionStart()",
                     L"DvnClient.Load()",
                     L"DvnClient.CreateInstance()",
                     L"DvnClient.CreateSession()",
                     L"DvnClient.SetCallerName(Velmar Update Mgr)",
                     L"DvnClient.SetEventSink(sink)",
                     L"DvnClient.Run()",
                     L"Host.CheckStarted()",
                     L"Host.CheckFinished({1=0})",
                     L"Host.DownloadStarted({1=1u})",
                     L"Host.DownloadProgress({1=1000u, 2=1000u})",
                     L"Host.DownloadFinished({1=0, 2=1u, 3=1u})",
                     L"Host.ProcessingStarted({1=1u})",
                     L"Host.UpdateStarted({1=1u, 2=1u})",
                     L"Host.ProcessingFinished({1=0, 2=1u, 3=1u, 4=1u, 5=0u})",
                     L"DvnClient.Return()",
                     L"Pings.Submit(8901, 0, a=0, b=0, c=0, d=0)",
                     L"DvnClient.SetEventSink(null)",
                     L"AVBridge.OnMalwareDefs()",
                     L"qxJobMgr.Schedule(1, 9, 0)",
                     L"qxGEvt.SubmitEvent(60000, 0)",
                     L"DvnClient.Close()",
                     L"qxIPC.OpenChannel(DING_{4467AB8F-68C8-4ab5-9B48-B3E6EB65F6A1})",
                     L"qxIPC.Send(UpdatesInstalled, 0, 0)",
                     L"Host.SessionEnd()",
                     L"qxSet.PutBinary(LastCompletionTime)",
                     L"Host.Succeeded(0x0)"}));
    EXPECT_EQ(TakeReportCodes(), Texts{});

    CRegistry key;
    SYSTEMTIME completed = {};
    DWORD size = sizeof completed;
    ASSERT_TRUE(m_installation.Open(key, kRuntimeData));
    ASSERT_EQ(RegGetValueW(key.GetKey(), nullptr, L"LastCompletionTime", RRF_RT_REG_BINARY, nullptr, &completed, &size),
              0);
    EXPECT_GE(completed.wYear, 2024);
}

TEST_F(SessionTest, SecondSessionReusesTheCheckedLibraryAndLeavesNoObjects)
{
    Install({{L"one"}});
    const Texts checks = Calls({L"qxVrTrst.SetCheckOption", L"qxVrTrst.CheckFile(DvnClient"});
    EXPECT_EQ(checks, (Texts{L"qxVrTrst.SetCheckOption(1)", L"qxVrTrst.CheckFile(DvnClient.dll)"}));
    const DWORD afterFirst = m_engine->GetObjectCount();

    Run();
    EXPECT_EQ(Calls({L"DvnClient.Load", L"qxVrTrst.CheckFile(DvnClient"}), Texts{});
    EXPECT_EQ(FinalReport(), L"Succeeded(0x0)");
    EXPECT_EQ(m_engine->GetObjectCount(), afterFirst);
}

TEST_F(SessionTest, FailureBeforeTheGateStillEndsWithAResult)
{
    const struct
    {
        const wchar_t* call;
        LONG answer;
        const wchar_t* finalReport;
        Texts reports = {};
    } cases[] = {
        {L"Options.GetOptions", E_ACCESSDENIED, L"Host.Failed(0x80070005)"},
        {L"Options.GetOptions", S_FALSE, L"Host.Failed(0x80004002)"},
        {L"Options.GetOptionList", E_FAIL, L"Host.Failed(0x80004005)"},
        {L"Options.GetOptionList", S_FALSE, L"Host.Failed(0x8000FFFF)", {L"0 8000FFFF 0"}},
        {L"qxVrTrst.Open", 0, L"Host.Failed(0x8000FFFF)"},
        {L"qxVrTrst.CheckFile(DvnClient", IFileTrust::NotTrusted, L"Host.Failed(0x8000FFFF)"},
        {L"DvnClient.CreateInstance", LIB_E_OUTOFMEMORY, L"Host.Failed(0x8007000E)"},
        {L"DvnClient.CreateInstance", S_FALSE, L"Host.Failed(0x80004002)"},
        {L"DvnClient.CreateSession", E_UPDATE_DISKSPACE, L"Host.Failed(0xA1000007)"},
        {L"DvnClient.CreateSession", S_FALSE, L"Host.Failed(0x80004002)"},
        {L"DvnClient.SetEventSink", E_HANDLE, L"Host.Failed(0x80070006)", {L"0 80070006 0"}},
    };
    for (const auto& [call, answer, finalReport, reports] : cases) {
        SCOPED_TRACE(testing::Message() << call << ' ' << answer);
        m_stage.ForgetRules();
        m_stage.Answer(call, answer);
        Run();
        EXPECT_EQ(Calls({L"Host.", L"DvnClient.Run", L"Pings.Submit", L"qxGEvt.Submit"}),
                  (Texts{L"Host.Started()", L"Host.SessionStart()", L"qxGEvt.SubmitEvent(60000, 0)",
                         L"Host.SessionEnd()", finalReport}));
        EXPECT_EQ(TakeReportCodes(), reports);
    }

    m_stage.ForgetRules();
    m_stage.Answer(L"DvnClient.SetCallerName", E_FAIL);
    Run();
    EXPECT_EQ(FinalReport(), L"Succeeded(0x0)");
}

TEST_F(SessionTest, FailedRunStillDeliversItsItemsButLeavesNoCompletionTime)
{
    Script().Start().Install({{.name = L"rules", .component = COMPONENT_NetworkRuleDefs}}).Finish(E_FAIL);
    Run();
    EXPECT_EQ(Calls({L"Pings.Submit(8901", L"FWPrep.On", L"qxIPC.Send", L"Host.SessionEnd", L"Host.Failed"}),
              (Texts{L"Pings.Submit(8901, 0, a=0, b=2147500037, c=0, d=0)", L"FWPrep.OnNetworkRuleDefs()",
                     L"qxIPC.Send(UpdatesInstalled, 0, 0)", L"Host.SessionEnd()", L"Host.Failed(0x80004005)"}));
    CRegistry key;
    EXPECT_FALSE(m_installation.Open(key, kRuntimeData));
}

TEST_F(SessionTest, WithoutASiloTheSessionFailsUntilThereIsOne)
{
    const std::wstring isolation = m_installation.PathOf(L"isolate.ini");
    const std::string contents = ReadWholeFile(isolation);
    DeleteFileW(isolation.c_str());
    Run();
    EXPECT_EQ(m_stage.Calls(L"Host."),
              (Texts{L"Host.Started()", L"Host.SessionStart()", L"Host.SessionEnd()", L"Host.Failed(0x8000FFFF)"}));

    WriteWholeFile(isolation, contents);
    Run();
    EXPECT_EQ(FinalReport(), L"Succeeded(0x0)");
}

TEST_F(SessionTest, RunsInTheMultithreadedApartmentAtTheHostsPriority)
{
    int priority = THREAD_PRIORITY_ERROR_RETURN;
    m_stage.On(L"DvnClient.Run", [&](IBase*) {
        priority = GetThreadPriority(GetCurrentThread());
        return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) == RPC_E_CHANGED_MODE ? S_OK : E_FAIL;
    });
    for (const auto& [background, expected] :
         {std::pair{1UL, THREAD_PRIORITY_BELOW_NORMAL}, {2UL, THREAD_PRIORITY_NORMAL}}) {
        m_session.host->m_options->SetDWord(OptionKey::Background, background);
        Run();
        EXPECT_EQ(priority, expected);
        EXPECT_EQ(FinalReport(), L"Succeeded(0x0)");
    }
}

} // namespace
} // namespace vaq::test
