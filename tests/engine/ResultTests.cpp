// The session's pings, its result, and its global event.

#include "sdk/VAQServices.h"
#include "tests/engine/EngineTest.h"
#include "tests/probes/AllocationSpy.h"
#include "tests/probes/TraceSpy.h"

namespace vaq::test {
namespace {

using namespace std::string_literals;

class ResultTest : public EngineTest
{
protected:
    ResultTest()
    {
        m_stage.On(L"Host.SessionEnd",
                   [this](IBase* result) { return m_result = Query<IKeyValueCollection>(result), S_OK; });
    }

    Texts SessionPings()
    {
        Run();
        Texts pings = m_stage.Calls(L"Pings.Submit(8901, ");
        std::ranges::for_each(pings, [](std::wstring& ping) { ping = ping.substr(19, ping.size() - 20); });
        return pings;
    }

    Record m_result;
    const std::wstring& m_event = Capture(L"qxGEvt.SubmitEvent");
};

Record FlagFileFailure(const wchar_t* url, LONG code)
{
    return MakeRecord(
        {{EventDataKey::FileType, DWORD{FileTypeFlag}}, {EventDataKey::Url, url}, {EventDataKey::Result, code}});
}

TEST_F(ResultTest, ThatHttpsWorksIsToldOnceAfterASuccess)
{
    EnableFeatureItem2();
    m_session.host->m_clientId = OBJID_Worker;
    Script().Start().Event(EventDownloadFileError, FlagFileFailure(L"http://plain", 7)).Finish(E_FAIL);
    EXPECT_EQ(SessionPings(), Texts{L"0, a=4294967295, b=2147500037, c=1, d=0"});

    m_session.host->m_clientId = GUID_ClientKind1;
    Script().Start();
    EXPECT_EQ(SessionPings(), (Texts{L"0, a=1, b=0, c=1, d=0", L"2, a=1, b=0, c=1, d=0"}));
    EXPECT_EQ(SessionPings(), Texts{L"0, a=1, b=0, c=1, d=0"});
}

TEST_F(ResultTest, HttpsFailureIsToldOnceADayForEachCode)
{
    Script().Start().Event(EventDownloadFileError, FlagFileFailure(L"https://secure", -2));
    EXPECT_EQ(SessionPings(), Texts{L"0, a=0, b=0, c=0, d=0"});

    EnableFeatureItem2();
    const Texts both = {L"0, a=0, b=0, c=1, d=4294967294", L"1, a=0, b=0, c=1, d=4294967294"};
    EXPECT_EQ(SessionPings(), both);
    EXPECT_EQ(SessionPings(), Texts{both[0]});

    CRegistry stamps;
    ULONGLONG stamp = 0;
    DWORD size = sizeof stamp;
    ASSERT_TRUE(m_installation.Open(stamps, SettingsKey(L"VOLATILE_DATA\\VAQ\\DVFailurePing")));
    ASSERT_EQ(RegGetValueW(stamps.GetKey(), nullptr, L"4294967294", RRF_RT_REG_QWORD, nullptr, &stamp, &size), 0);
    EXPECT_NEAR(stamp / 1e7, std::time(nullptr), 3600);
    stamp -= 864'000'000'000;
    RegSetValueExW(stamps.GetKey(), L"4294967294", 0, REG_QWORD, reinterpret_cast<BYTE*>(&stamp), sizeof stamp);
    EXPECT_EQ(SessionPings(), both);
}

TEST_F(ResultTest, OnlyAQualifiedFailureIsReported)
{
    EnableFeatureItem2();
    Set(L"HVD\\VAQ\\KelQualErrorCodes", L"2147500037", 0);
    for (const auto& [failure, reports] : {std::pair{E_FAIL, Texts{L"402 80004005 1"}}, {E_ABORT, Texts{}}}) {
        Script().Start().Finish(failure);
        Run();
        EXPECT_EQ(TakeReportCodes(), reports);
    }
}

TEST_F(ResultTest, ResultCarriesTheFlagsAndARecordOfEachItem)
{
    const Update failed = {
        .name = L"bad", .component = L"{c}", .status = 205, .rebootRequired = true, .criticality = 3};
    Script()
        .Start()
        .Callback(EventPostSession, MakeOutcome(failed))
        .Items({MakeItem(failed), L"no collection", MakeRecord({{UpdtStatus, 310}})})
        .Results(MakeRecord({{SessionKey::Flag207, true}, {SessionKey::Flag210, true}}));
    Run();
    EXPECT_EQ(
        Describe(m_result),
        L"{1=0, 2=[{1='About bad', 2=-2, 3=3, 4=true, 5='Suite', 6='2.1', 7='any', 8='Current', 9=20261226001ull, "
        L"10='bad.pkg', 11=1000ull, 12=1, 13=205, 14='bad', 15='bad', 16='Handler', 17=5u, 18=31u, 19=32u, "
        L"20='Damaged', 21='bad', 22='{c}'}, {1='', 2=0, 3=0, 4=false, 5='', 6='', 7='', 8='', 9=0ull, 10='', "
        L"11=0ull, 12=2, 13=1303, 14='', 21='', 22=''}], 3=true, 4=false, 5=false, 6=false, 7=true, 8=false, "
        L"10=false, 12=0u, 16=0}");
    EXPECT_EQ(m_event, L"{0=0u, 1=0u, 2=0u, 3=[{0='bad', 1=true, 2=false, 3=1000ull}]}");

    m_stage.Answer(L"Options.GetOptions", E_FAIL);
    Run();
    EXPECT_EQ(Describe(m_result), L"{1=-2147467259, 4=false, 16=-1}");
    EXPECT_EQ(m_event, L"{0=4294967295u, 1=0u, 2=4u, 3=[]}");
}

TEST_F(ResultTest, ServiceFlagHoldsUnlessAnUnregisteredComponentNeedsAReboot)
{
    Set(L"DVN\\Reg\\Callbacks\\{6E3396BD-C6A6-4f0f-9254-267F9058FEC4}\\Associations\\Components\\Known", L"", 0);
    const struct
    {
        GUID clientId;
        const wchar_t* component;
        LONG serviceAnswer;
        const wchar_t* flag;
    } cases[] = {
        {GUID_ClientKind1, L"Known", S_OK, L"true"},     {GUID_ClientKind1, L"known", S_OK, L"false"},
        {GUID_ClientKind1, L"Known", S_FALSE, L"false"}, {GUID_ClientKind1, L"Known", E_FAIL, L"false"},
        {GUID_ClientKind0, L"Known", S_OK, L"false"},
    };
    for (const auto& [clientId, component, serviceAnswer, flag] : cases) {
        m_session.host->m_clientId = clientId;
        m_stage.Answer(L"ServiceFlag.GetFlag", serviceAnswer);
        Install({{L"no reboot"}, {.name = L"one", .component = component, .rebootRequired = true}});
        EXPECT_EQ(Describe(m_result, SessionResultKey::Flag4), flag) << component << ' ' << serviceAnswer;
        EXPECT_EQ(m_stage.Calls(L"ServiceFlag.GetFlag").size(), clientId == GUID_ClientKind1 ? 1U : 0U);
    }
}

// The memory runs out as the names of the components with a callback are read.
TEST_F(ResultTest, ResultThatRunsOutOfMemoryIsNotHandedOutAndIsTracedAtItsOwnSite)
{
    {
        const CGlobalLogger logger(static_cast<DWORD>(Trace::Level::Error));
        ReloadEngine();
    }
    m_session = NewSession(L"Host");
    Set(L"DVN\\Reg\\Callbacks\\{6E3396BD-C6A6-4f0f-9254-267F9058FEC4}\\Associations\\Components\\Known", L"", 0);
    CTraceSpy traces(m_engine->GetHandle());
    CAllocationSpy spy(m_engine->GetHandle());
    m_stage.On(L"qxSet.GetAt(0)", [&](IBase*) {
        spy.FailAt(0, Shortage::Once);
        return LIB_S_OK;
    });
    Install({{L"one"}});
    EXPECT_TRUE(spy.StopFailing());
    EXPECT_FALSE(m_result);
    EXPECT_EQ(m_event, L"");
    EXPECT_TRUE(std::ranges::any_of(traces.Take(), [](const TracedMessage& message) {
        return message.Contains(L"engine\\session\\VAQWorkerResult.cpp(");
    }));
}

TEST_F(ResultTest, FailedChecksOfThePublicationSayWhatFailedAndHow)
{
    {
        const CGlobalLogger logger(static_cast<DWORD>(Trace::Level::Error));
        ReloadEngine();
    }
    m_session = NewSession(L"Host");
    const auto code = [](LONG value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); };
    const struct
    {
        const wchar_t* call;
        HRESULT answer;
        std::string traced;
    } cases[] = {
        {L"qxGEvt.IsActive", S_FALSE,
         "IsActive(m_spEventManager)"s + '\0' + "failed-false" + '\0' + code(E_INVALIDARG)},
        {L"qxGEvt.CreateProvider", S_FALSE, "m_spProvider"s + '\0' + "failed-null" + '\0' + code(E_OUTOFMEMORY)},
        {L"qxGEvt.SubmitEvent", E_FAIL,
         "m_spProvider->SubmitEvent(spEvent, uiTimeout, false)"s + '\0' + "failed-return" + '\0' + code(E_FAIL)},
    };
    CTraceSpy traces(m_engine->GetHandle());
    for (const auto& [call, answer, traced] : cases) {
        m_stage.ForgetRules();
        m_stage.Answer(call, answer);
        Install({{L"one"}});
        EXPECT_TRUE(std::ranges::any_of(traces.Take(), [&](const TracedMessage& message) {
            return message.file == Trace::MessageGuidOf("engine\\session\\VAQGlobalEventClient.cpp") &&
                   message.bytes == traced;
        })) << call;
    }
}

TEST_F(ResultTest, OutcomeFollowsTheResultAndThenTheFlags)
{
    const auto list204 = [](bool flag) {
        return MakeRecord({{SessionKey::List204, MakeList({MakeRecord({}), MakeRecord({{106, flag}, {107, 501UL}})})}});
    };
    const Record none = MakeRecord({});
    const Record all =
        MakeRecord({{SessionKey::Flag208, true}, {SessionKey::Flag212, true}, {SessionKey::Flag214, true}});
    const struct
    {
        DWORD result;
        Record flags;
        LONG status;
        int outcome;
    } cases[] = {
        {0xA1000006, all, 100, 7},
        {0xA1000002, none, 100, 2},
        {0xA1000007, none, 100, 3},
        {0x8007000E, none, 100, 5},
        {0xA1000005, none, 100, 6},
        {0xA1000010, none, 100, 12},
        {0xA100000C, none, 100, 13},
        {0xA100000B, none, 100, 0},
        {0x8007053A, none, 100, 4},
        {0x8007053A, all, 100, 16},
        {0, all, 200, 17},
        {0, MakeRecord({{SessionKey::Flag208, true}, {SessionKey::Flag214, true}}), 100, 1},
        {0, MakeRecord({{SessionKey::Flag214, true}}), 100, 14},
        {0, list204(true), 100, 4},
        {0, list204(false), 100, 0},
    };
    for (const auto& [result, flags, status, outcome] : cases) {
        Script().Start().Items({MakeItem({.name = L"one", .status = status})}).Results(flags).Finish(result);
        Run();
        const CStringW expected = FormatString(L"{0=0u, 1=%du, 2=%du, ", status == 100, outcome);
        EXPECT_TRUE(m_event.starts_with(expected.GetView())) << std::hex << result << ": " << m_event;
    }
}

TEST_F(ResultTest, EventIsPublishedOnlyWhenThereIsNewsAndSomeoneToHearIt)
{
    m_installation.Delete(L"OBJID\\" + TextOf(CLSID_GlobalEventManager));
    Install({});
    EXPECT_EQ(m_stage.Calls(L"qxGEvt."), Texts{});

    Install({{L"one"}});
    EXPECT_EQ(
        Calls({L"qxGEvt.", L"qxVrTrst.CheckFile(qxGEvt"}),
        (Texts{L"qxVrTrst.CheckFile(qxGEvt.dll)", L"qxGEvt.Load()", L"qxGEvt.CreateInstance()", L"qxGEvt.IsActive()",
               L"qxGEvt.CreateProvider()", L"qxGEvt.CreateEvent(SessionResult, 2)", L"qxGEvt.SubmitEvent(60000, 0)"}));

    m_stage.Answer(L"qxGEvt.IsActive", S_FALSE);
    Run();
    EXPECT_EQ(m_stage.Calls(L"qxGEvt.").back(), L"qxGEvt.IsActive()");
}

} // namespace
} // namespace vaq::test
