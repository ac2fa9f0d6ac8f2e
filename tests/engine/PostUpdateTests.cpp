// Error counters, result pings, and the reboot.

#include "tests/engine/EngineTest.h"

#include <filesystem>

namespace vaq::test {
namespace {

const std::wstring kRules = L"VAQ\\Settings\\Rules";
const std::wstring kNag = SettingsKey(L"VAQ\\Dynamic\\Nag");
const std::wstring kWizard = L"VOLATILE_DATA\\VAQ\\LaunchFromMendrel";

class PostUpdateTest : public EngineTest
{
protected:
    Texts Prompts(const std::vector<Value>& items)
    {
        m_installation.Delete(L"VAQ\\Reboot");
        Script().Start().Items(items);
        Run();
        return m_stage.Calls(L"qxJobMgr.Schedule");
    }

    std::optional<DWORD> AwaitingReboot() const { return m_installation.ReadNumber(L"VAQ\\Reboot", L"AwaitingReboot"); }
};

Record RebootItem(LONG criticality, const wchar_t* nagDelay = nullptr, LONG status = 100)
{
    Record item = MakeItem({.name = L"c" + std::to_wstring(criticality),
                            .status = status,
                            .rebootRequired = true,
                            .criticality = criticality});
    if (nagDelay) {
        Set(*item, UpdtCustomMetaData, MakeRecord({{1, nagDelay}}));
    }
    return item;
}

TEST_F(PostUpdateTest, CounterRisesWithEachFailureAndClearsWithASuccess)
{
    FixRandomNumbers(1);
    const std::wstring counter = SettingsKey(L"VAQ\\Dynamic\\Errors\\{c}_Current");
    const struct
    {
        LONG status;
        const wchar_t* fields;
        std::optional<DWORD> stored;
    } sessions[] = {{205, L"g=0, h=100, i=1,", 1},
                    {205, L"g=0, h=100, i=2,", 2},
                    {300, nullptr, 2},
                    {100, L"g=1, h=3000, i=2,", {}},
                    {100, L"g=1, h=3000, i=0,", {}}};
    for (const auto& [status, fields, stored] : sessions) {
        Install({{.name = L"one", .component = L"{c}", .status = status}});
        const Texts pings = m_stage.Calls(L"Pings.Submit(8900");
        ASSERT_EQ(pings.size(), fields ? 1U : 0U);
        EXPECT_TRUE(!fields || pings[0].find(fields) != pings[0].npos) << pings[0];
        EXPECT_EQ(m_installation.ReadNumber(counter, L"ErrorCount"), stored);
    }
}

TEST_F(PostUpdateTest, NameWithABackslashHasNoCounterAndReachesNoOtherOne)
{
    const std::wstring errors = L"VAQ\\Dynamic\\Errors\\";
    const std::wstring other = SettingsKey(errors + L"{a}_Current");
    Install({{.name = L"one", .component = L"{a}", .status = 205}});
    ASSERT_EQ(m_installation.ReadNumber(other, L"ErrorCount"), 1U);

    for (const wchar_t* moniker : {L"\\{a}", L"{a}_Current\\{b}"}) {
        for (const LONG status : {205, 100}) {
            Install({{.name = L"two", .component = moniker, .status = status}});
            EXPECT_EQ(Calls({L"qxSet.GetSettings(" + errors, L"qxSet.CreateSettings(" + errors,
                             L"qxSet.DeleteSettings(" + errors}),
                      Texts{})
                << moniker << ' ' << status;
            EXPECT_EQ(m_installation.ReadNumber(other, L"ErrorCount"), 1U) << moniker << ' ' << status;
        }
    }
}

TEST_F(PostUpdateTest, PingsAreSampledByTheRules)
{
    const struct
    {
        DWORD useSampleRate, rate;
        unsigned random;
        bool sent;
    } cases[] = {{7, 3000, 1431655, true},
                 {7, 3000, 1431656, false},
                 {7, 0, UINT_MAX, true},
                 {0, 3000, UINT_MAX - 1, true},
                 {0, 3000, UINT_MAX, false}};
    for (const auto& [useSampleRate, rate, random, sent] : cases) {
        Set(kRules, L"UseSampleRate", useSampleRate);
        Set(kRules, L"DefaultSucceededSampleRate", rate);
        FixRandomNumbers(random);
        Install({{L"one"}});
        EXPECT_EQ(m_stage.Calls(L"Pings.Submit(8900").size(), sent) << rate << ' ' << random;
    }
}

TEST_F(PostUpdateTest, FailedItemIsPingedAndReportedWithItsValuesAndTheLog)
{
    FixRandomNumbers(0);
    Set(L"VAQ\\Dynamic\\SubscriberChannel", L"name", L"beta");
    std::filesystem::create_directories(m_installation.PathOf(L"Dvn\\Logs"));
    WriteWholeFile(m_installation.PathOf(L"Dvn\\Logs\\Log.Dvn"), "what happened");
    m_stage.Answer(L"Pings.Submit", E_FAIL);
    Install({{.name = L"bad", .component = L"{c}", .contentType = L"type", .status = 205, .criticality = 2}});

    EXPECT_EQ(m_stage.Calls(L"Pings.Submit(8900"),
              Texts{L"Pings.Submit(8900, 205, a=Suite, b=2.1, c=any, d=Current, e=20261226001, f=bad, g=0, h=100, i=1, "
                    L"j=-2, k=type, l=Handler, m=5, n=31, o=32, p=Damaged, q=beta)"});
    const std::vector<StoredReport> reports = TakeReports();
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_EQ(reports[0].GetText(ErrorInstanceKey::Message), L"8900");
    EXPECT_EQ(reports[0].GetNumber(ErrorInstanceKey::CallerValue1), 255U);
    EXPECT_EQ(reports[0].GetNumber(ErrorInstanceKey::CallerValue2), 205U);
    std::wstring values;
    for (const auto& [name, value] : reports[0].extraData) {
        values += name + L"=" + value + L";";
    }
    EXPECT_EQ(values, L"Product=Suite;Version=2.1;Language=any;SequenceName=Current;SequenceNum=20261226001;"
                      L"FileName=bad.pkg;UpdateStatus=1;UpdateSubStatus=205;DisplayName=bad;Moniker={c};ErrorCount=1;"
                      L"Description=About bad;ResultCode=-2;Criticality=2;Channel=beta;ContentType=type;"
                      L"ContentHandler=Handler;ReturnStatus=5;ReturnErrorId=31;ReturnErrorParam=32;"
                      L"ReturnErrorString=Damaged;UpdateEntryId=bad;");
    ASSERT_EQ(reports[0].attachments.size(), 1U);
    EXPECT_EQ(reports[0].attachments[0].bytes, "what happened");
}

TEST_F(PostUpdateTest, LogPathThatDoesNotExpandIsNotOpenedAsItStands)
{
    FixRandomNumbers(0);
    m_installation.SetToken(L"APPDATA", L"%UNKNOWN%");
    std::filesystem::create_directories(L"%APPDATA%\\Dvn\\Logs");
    WriteWholeFile(L"%APPDATA%\\Dvn\\Logs\\Log.Dvn", "planted");
    Script().Start().Items({MakeItem({.name = L"bad", .status = 205})});
    Run();

    const std::vector<StoredReport> reports = TakeReports();
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_TRUE(reports[0].attachments.empty());
    EXPECT_EQ(reports[0].extraData.back().first, L"Criticality") << "No channel and no callback record";
}

TEST_F(PostUpdateTest, PromptComesAfterTheShortestDelay)
{
    const std::pair<std::vector<Value>, const wchar_t*> cases[] = {
        {{RebootItem(1), RebootItem(4)}, L"1, 41"},
        {{RebootItem(0, nullptr, 205)}, L"1, 173"},
        {{RebootItem(5), RebootItem(0, L"300")}, L"0, 300"},
        {{RebootItem(0, L"300"), RebootItem(5)}, L"0, 9"},
        {{RebootItem(7, L" +30 minutes"), RebootItem(7, L"31")}, L"0, 30"},
        {{RebootItem(3, L"soon")}, L"0, 0"},
        {{RebootItem(3, L"-1"), RebootItem(2, L"2147483648")}, L"1, 73"},
        {{RebootItem(7), RebootItem(-1), RebootItem(5, nullptr, 300), MakeItem({L"no reboot"})}, nullptr},
    };
    for (const auto& [items, unitAndDelay] : cases) {
        EXPECT_EQ(Prompts(items),
                  unitAndDelay ? Texts{L"qxJobMgr.Schedule(" + std::wstring(unitAndDelay) + L", 0)"} : Texts{});
        EXPECT_EQ(AwaitingReboot().has_value(), unitAndDelay != nullptr);
    }

    Set(kRules + L"\\Criticality2", L"NagDelay", 6);
    Set(kRules, L"TimeUnit", 1);
    EXPECT_EQ(Prompts({RebootItem(2)}), Texts{L"qxJobMgr.Schedule(2, 6, 0)"});
    Set(kRules + L"\\Criticality0", L"NagDelay", 4);
    EXPECT_EQ(Prompts({RebootItem(2)}), Texts{L"qxJobMgr.Schedule(2, 5, 0)"}) << "The least critical delay plus one";

    Set(kRules, L"TimeUnit", 7);
    TakeReports();
    EXPECT_EQ(Prompts({RebootItem(2)}), Texts{});
    EXPECT_EQ(AwaitingReboot(), 1U);
    EXPECT_EQ(TakeReportCodes(), Texts{L"0 8000FFFF 0"});
}

TEST_F(PostUpdateTest, FlagIsVolatileAndTheNagAddsUp)
{
    m_installation.Write(L"VAQ\\Reboot", L"AwaitingReboot", 0);
    Script().Start().Items({RebootItem(1), RebootItem(4)});
    Run();
    CRegistry child;
    EXPECT_FALSE(m_installation.Open(child, L"VAQ\\Reboot\\Child", /*create=*/true));
    EXPECT_EQ(child.GetLastError(), DWORD{ERROR_CHILD_MUST_BE_VOLATILE});

    Set(kRules, L"DefaultNagPingSampleRate", 12);
    Script().Start().Items({RebootItem(5)});
    Run();
    EXPECT_EQ(m_stage.Calls(L"qxJobMgr.Schedule"), Texts{L"qxJobMgr.Schedule(1, 9, 2)"});
    EXPECT_EQ(m_installation.ReadText(kNag, L"PatchIds"), L"c1,c4,c5");
    EXPECT_EQ(m_installation.ReadNumber(kNag, L"PatchCount"), 3U);
    EXPECT_EQ(m_installation.ReadNumber(kNag, L"SampleRate"), 12U);
    EXPECT_EQ(m_installation.ReadNumber(kNag, L"PassiveReboot"), 1U);
}

// A failure count, the count of patches that await a reboot, and the least critical updates' delay, stored at their top
// or just below it. What the session adds stops at the top, and a delay there means that no update is due sooner.
TEST_F(PostUpdateTest, CountsAndDelaysStopAtTheirTop)
{
    constexpr DWORD kTop = 4'294'967'295;
    FixRandomNumbers(0);
    const std::wstring counter = L"VAQ\\Dynamic\\Errors\\{c}_Current";
    const std::wstring nag = L"VAQ\\Dynamic\\Nag";
    const std::wstring leastCritical = kRules + L"\\Criticality0";
    const Value failed = MakeItem({.name = L"one", .component = L"{c}", .status = 205});
    const struct
    {
        const std::wstring& key;
        const wchar_t* name;
        DWORD stored;
        std::vector<Value> items;
        const wchar_t* calls; // The beginning of the one call of its kind, and what it holds.
        const wchar_t* held;
        std::optional<DWORD> countAfterwards;
    } cases[] = {
        {counter, L"ErrorCount", kTop - 1, {failed}, L"Pings.Submit(8900", L" i=4294967295,", kTop},
        {counter, L"ErrorCount", kTop, {failed}, L"Pings.Submit(8900", L" i=4294967295,", kTop},
        {nag, L"PatchCount", kTop - 2, {RebootItem(1), RebootItem(4)}, L"qxJobMgr.Schedule", L"(1, 41, 0)", kTop},
        {nag, L"PatchCount", kTop, {RebootItem(1), RebootItem(4)}, L"qxJobMgr.Schedule", L"(1, 41, 0)", kTop},
        {leastCritical, L"NagDelay", kTop, {RebootItem(4)}, L"qxJobMgr.Schedule", L"(1, 41, 0)", {}},
        {leastCritical, L"NagDelay", kTop, {RebootItem(0)}, L"qxJobMgr.Schedule", L"(1, 4294967295, 0)", {}},
        {leastCritical, L"NagDelay", kTop - 1, {RebootItem(0)}, L"qxJobMgr.Schedule", L"(1, 4294967294, 0)", {}},
    };
    for (const auto& [key, name, stored, items, calls, held, countAfterwards] : cases) {
        const std::wstring what = key + L"\\" + name + L" " + std::to_wstring(stored);
        Set(key, name, stored);
        Prompts(items);
        const Texts made = m_stage.Calls(calls);
        ASSERT_EQ(made.size(), 1U) << what;
        EXPECT_NE(made[0].find(held), made[0].npos) << what << ": " << made[0];
        if (countAfterwards) {
            EXPECT_EQ(m_installation.ReadNumber(SettingsKey(key), name), countAfterwards) << what;
        }
    }
}

TEST_F(PostUpdateTest, RepairWizardTakesThePlaceOfThePromptOnce)
{
    Set(kWizard, L"LaunchedFromMendrel", 1);
    Run();
    EXPECT_EQ(m_installation.ReadNumber(SettingsKey(kWizard), L"LaunchedFromMendrel"), 1U) << "There was no item list";

    EXPECT_EQ(Prompts({RebootItem(5)}), Texts{});
    EXPECT_EQ(AwaitingReboot(), 1U);
    EXPECT_EQ(m_installation.ReadText(kNag, L"PatchIds"), L"c5");
    EXPECT_EQ(Prompts({RebootItem(5)}).size(), 1U);
}

TEST_F(PostUpdateTest, FeatureOrHostCanTurnRebootHandlingOff)
{
    ProvideFeature(m_stage, L"UpdateManager", MakeRecord({}), MakeRecord({{7, false}}));
    EXPECT_EQ(Prompts({RebootItem(5)}), Texts{});

    ProvideFeature(m_stage, L"UpdateManager", MakeRecord({}), MakeRecord({{7, true}}));
    m_session.host->m_options->SetDWord(OptionKey::RebootPrompt, 0);
    EXPECT_EQ(Prompts({RebootItem(5)}), Texts{});
    m_session.host->m_options->Remove(OptionKey::RebootPrompt);
    EXPECT_EQ(Prompts({RebootItem(5)}), Texts{}) << "An option that is left out keeps its value";

    EXPECT_EQ(AwaitingReboot(), std::nullopt);
    EXPECT_EQ(m_installation.ReadText(kNag, L"PatchIds"), std::nullopt);
}

TEST_F(PostUpdateTest, WithoutASettingsStoreTheDefaultsHoldAndAnAbortedWorkerKeepsQuiet)
{
    Uninstall(L"qxSet");
    EXPECT_EQ(Prompts({RebootItem(4)}), Texts{L"qxJobMgr.Schedule(1, 41, 0)"});
    EXPECT_EQ(TakeReportCodes(), Texts{});

    Install({{L"one"}});
    EXPECT_EQ(TakeReportCodes(), Texts{L"0 8000FFFF 0"});
    m_session.worker->Abort(0);
    Run();
    EXPECT_EQ(TakeReportCodes(), Texts{});
    EXPECT_EQ(FinalReport(), L"Succeeded(0x0)");
}

} // namespace
} // namespace vaq::test
