// Telling the suite's components of new content, and the two flavours of definitions.

#include "tests/engine/EngineTest.h"

namespace vaq::test {
namespace {

const std::wstring kExpansionMap = L"Tarnwell\\PathExpansionMap";

class NotifyTest : public EngineTest
{
protected:
    Texts Notified() const
    {
        return Calls({L"AVBridge.On", L"NEVODVN.On", L"FWPrep.On", L"asAide.On", L"qxsubeng.On", L"VornDCD.On",
                      L"Pings.Submit(22300"});
    }
};

TEST_F(NotifyTest, EachGroupReachesItsOwnLibraryOncePerSession)
{
    const wchar_t* const manager = L"VornDCD.OnContentUpdated(first, 0)";
    const struct
    {
        const wchar_t* first;
        const wchar_t* second;
        const wchar_t* call;
    } groups[] = {
        {COMPONENT_MalwareDefs, COMPONENT_MalwareDefs2, L"AVBridge.OnMalwareDefs()"},
        {COMPONENT_CompactMalwareDefs2, COMPONENT_CompactMalwareDefs, L"AVBridge.OnMalwareDefs()"},
        {COMPONENT_IncrementalDefs, COMPONENT_IncrementalDefs, L"AVBridge.OnIncrementalDefs()"},
        {COMPONENT_CommunityDefs, COMPONENT_CommunityDefs, L"NEVODVN.OnCommunityDefs()"},
        {COMPONENT_NetworkRuleDefs, COMPONENT_NetworkRuleDefs, L"FWPrep.OnNetworkRuleDefs()"},
        {COMPONENT_IntrusionDefs, COMPONENT_IntrusionDefs4, manager},
        {COMPONENT_SpamDefs, COMPONENT_SpamDefs, L"asAide.OnSpamDefs()"},
        {COMPONENT_ReputationAllowList, COMPONENT_ReputationAllowList, manager},
        {COMPONENT_ReputationRevocations, COMPONENT_ReputationRevocations, manager},
        {COMPONENT_ReputationSettings, COMPONENT_ReputationSettings, manager},
        {COMPONENT_BehaviorDefs, COMPONENT_BehaviorDefs2, manager},
        {COMPONENT_AccountServiceConfig, COMPONENT_AccountServiceConfig, L"qxsubeng.OnConfiguration()"},
        {COMPONENT_RealtimeScanConfig, COMPONENT_RealtimeScanConfig, manager},
        {COMPONENT_ThreatFeedDefs, COMPONENT_ThreatFeedDefs, manager},
        {COMPONENT_RuntimeDefs, COMPONENT_RuntimeDefs, manager},
    };
    std::vector<Update> updates;
    Texts expected;
    for (const auto& [first, second, call] : groups) {
        updates.push_back({.name = std::to_wstring(updates.size()), .component = first, .contentType = L"first"});
        updates.push_back({.name = std::to_wstring(updates.size()), .component = second, .contentType = L"second"});
        expected.emplace_back(call);
    }
    for (int session = 0; session < 2; ++session) {
        Install(updates);
        EXPECT_EQ(Notified(), expected);
        EXPECT_EQ(m_stage.Calls(L"qxsubeng.ReleaseReply").size(), 1U);
        EXPECT_EQ(m_stage.Calls(L"VornDCD.ReleaseReply").size(), 8U);
    }
}

TEST_F(NotifyTest, UnlistedContentIsToldOncePerNameInEverySession)
{
    CStringW otherCase = COMPONENT_MalwareDefs;
    otherCase.MakeLower();
    for (int session = 0; session < 2; ++session) {
        Install({{.name = L"1", .contentType = L"a"},
                 {.name = L"2", .contentType = L"a"},
                 {.name = L"3", .component = otherCase.GetString(), .contentType = L"b"},
                 {.name = L"4", .contentType = L""},
                 {.name = L"failed", .status = 200},
                 {.name = L"not applied", .status = 300}});
        EXPECT_EQ(Notified(), (Texts{L"VornDCD.OnContentUpdated(a, 0)", L"VornDCD.OnContentUpdated(b, 0)"}));
    }
}

TEST_F(NotifyTest, GroupIsTriedAgainAfterAFailure)
{
    const std::vector<Update> updates = {{L"1", COMPONENT_IntrusionDefs},
                                         {L"2", COMPONENT_IntrusionDefs2},
                                         {L"3", COMPONENT_IntrusionDefs3},
                                         {L"4", COMPONENT_IntrusionDefs4},
                                         {L"5", COMPONENT_IntrusionDefs}};
    m_stage.Answer(L"VornDCD.SelectContent(1)", E_FAIL);
    m_stage.Answer(L"VornDCD.OnContentUpdated(2", E_FAIL);
    m_stage.Answer(L"VornDCD.OnContentUpdated(3", S_FALSE);
    Install(updates);
    EXPECT_EQ(Notified(), (Texts{L"VornDCD.OnContentUpdated(2, 0)", L"VornDCD.OnContentUpdated(3, 0)",
                                 L"VornDCD.OnContentUpdated(4, 0)"}));
}

TEST_F(NotifyTest, EachNotifierReportsAMissingComponentInItsOwnWay)
{
    const struct
    {
        const wchar_t* library;
        const wchar_t* component;
        Texts failed, noObject;
    } cases[] = {
        {L"AVBridge", COMPONENT_MalwareDefs, {}, {}},
        {L"NEVODVN", COMPONENT_CommunityDefs, {L"0 80070005 0"}, {L"0 80004002 0"}},
        {L"FWPrep", COMPONENT_NetworkRuleDefs, {L"0 80070005 0"}, {L"0 80004002 0"}},
        {L"asAide", COMPONENT_SpamDefs, {L"0 80010204 0"}, {L"0 8001FFFF 0"}},
        {L"qxsubeng", COMPONENT_AccountServiceConfig, {}, {}},
        {L"VornDCD", COMPONENT_RuntimeDefs, {}, {}},
    };
    for (const auto& [library, component, failed, noObject] : cases) {
        for (const auto& [answer, reports] : {std::pair{LIB_E_ACCESSDENIED, failed}, {S_FALSE, noObject}}) {
            m_stage.Answer(std::wstring(library) + L".CreateInstance", answer);
            Install({{L"one", component}});
            EXPECT_EQ(TakeReportCodes(), reports) << library;
        }
    }
}

TEST_F(NotifyTest, DeployedPackageIsToldDuringTheRunWithItsDetails)
{
    const Update update = {L"one", COMPONENT_CommunityDefs};
    const Record deployed = MakeRecord({{CallbackDataKey::ContentType, MakeString(L"type")},
                                        {CallbackDataKey::UpdateEntryId, MakeString(L"one")},
                                        {CallbackDataKey::ReturnStatus, ReturnStatus_Deployed},
                                        {CallbackDataKey::Details, MakeRecord({{1, L"where"}})}});
    Script()
        .Start()
        .Callback(EventPostSession, MakeRecord({{CallbackKey::ComponentList, MakeList({5, update.component})},
                                                {CallbackKey::ResultObject, deployed}}))
        .Callback(EventPostSession, MakeOutcome(update))
        .Items({MakeItem(update)});
    const std::wstring& details = Capture(L"NEVODVN.On");
    const std::wstring& result = Capture(L"Host.SessionEnd");
    Run();
    EXPECT_EQ(Calls({L"NEVODVN.On", L"DvnClient.Return"}),
              (Texts{L"NEVODVN.OnCommunityDefs()", L"DvnClient.Return()"}));
    EXPECT_EQ(details, L"{1='where'}");
    EXPECT_NE(result.find(L"14='one', 21="), result.npos) << "The first record stays, and it is not final";
    EXPECT_EQ(Query<IUpdateCallbackSink>(m_session.worker)->OnCallback(EventPrePackage, nullptr, 0), E_INVALIDARG);
}

TEST_F(NotifyTest, SwitchOfFlavourIsRecordedAndPinged)
{
    const std::wstring told = L"AVBridge.OnMalwareDefs()";
    const Update compact = {L"CompactModel_Static", COMPONENT_CompactModel_Static};
    const Update standard = {L"StandardDefs", COMPONENT_StandardDefs2};
    SetLowBandwidthMode(true);
    Install({compact});
    EXPECT_EQ(Notified(), (Texts{told, L"Pings.Submit(22300, 0, a=1, b=1)"}));
    EXPECT_EQ(m_installation.ReadText(kExpansionMap, L"VRDEFAULTDEF"), L"CompactModel_Static");
    EXPECT_EQ(m_installation.ReadNumber(kContentSettings, L"InLowBandwidthMode"), 1U);

    m_stage.Answer(L"AVBridge.On", E_FAIL);
    Install({compact});
    EXPECT_EQ(Notified(), Texts{told});

    SetLowBandwidthMode(false);
    Install({standard});
    EXPECT_EQ(Notified(), (Texts{told, L"Pings.Submit(22300, 2147500037, a=0, b=4)"}));
    EXPECT_EQ(m_installation.ReadNumber(kContentSettings, L"InLowBandwidthMode"), 0U);

    SetLowBandwidthMode(true);
    const CImportHook readOnly(
        m_engine->GetHandle(), "RegSetValueExW", +[]() -> LSTATUS { return ERROR_ACCESS_DENIED; });
    Install({compact});
    EXPECT_EQ(Notified().front(), L"Pings.Submit(22300, 2147942405, a=1, b=2)");
    const std::vector<StoredReport> reports = TakeReports();
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_EQ(reports[0].extraData, (decltype(reports[0].extraData){
                                        {L"expansionMapPath", m_installation.GetRegistryRoot() + L"\\" + kExpansionMap},
                                        {L"contentType", L"CompactModel_Static"}}));
}

class CSync final : public CObject<IComponentSync>
{
public:
    HRESULT Sync(DWORD syncValue, const wchar_t* componentId, DWORD code) override
    {
        m_calls.emplace_back(FormatString(L"%lu %s %lu", syncValue, componentId, code));
        return S_OK;
    }

    Texts m_calls;
};

TEST_F(NotifyTest, FlavourNotInUseIsHandedBackToTheUpdateClient)
{
    const std::wstring standard = L"{22fc9175-8639-46bf-89b2-7b7c2e09ab55}";
    const std::wstring compact = COMPONENT_CompactModel_Static;
    const auto sync = NewObject<CSync>();
    const Record data = MakeRecord({{CallbackKey::SyncObject, sync}, {CallbackKey::SyncValue, 7UL}});
    Script().Start().Callback(EventComponentSync, data);

    standin::Set(*data, CallbackKey::ComponentList, MakeList({standard, compact, COMPONENT_SpamDefs}));
    Run();
    SetLowBandwidthMode(true);
    standin::Set(*data, CallbackKey::ComponentList, MakeRecord({{10, compact}, {20, standard}}));
    Run();
    EXPECT_EQ(sync->m_calls, (Texts{L"7 " + compact + L" 500", L"7 " + standard + L" 500"}));

    data->Remove(CallbackKey::SyncValue);
    Run();
    EXPECT_EQ(TakeReportCodes(), Texts{L"0 80070490 1"});
}

TEST_F(NotifyTest, WantedFlavourBecomesTheDefaultEvenWithoutAnUpdate)
{
    const struct
    {
        const wchar_t* content;
        const wchar_t* defaultDefs;
        LONG managed;
        const wchar_t* available;
        bool switches;
    } cases[] = {
        {L"CompactModel_Static", L"StandardDefs", S_OK, COMPONENT_StandardDefs, true},
        {L"CompactModel_Static", L"COMPACTMODEL_STATIC", S_OK, L"", false},
        {L"StandardDefs", L"CompactModel_Static", S_OK, L"", false},
        {L"CompactModel_Static", L"StandardDefs", S_FALSE, L"", false},
        {L"CompactModel_Static", L"StandardDefs", S_OK, COMPONENT_CompactModel_Static, false},
    };
    SetLowBandwidthMode(true);
    for (const auto& [content, defaultDefs, managed, available, switches] : cases) {
        m_installation.Write(kExpansionMap, L"VRDEFAULTDEF", defaultDefs);
        m_stage.Answer(L"VornDCD.IsManaged", managed);
        Script()
            .Start()
            .Event(EventUpdateAvailable, MakeRecord({{EventDataKey::ComponentId, available}}))
            .Callback(EventPostSession,
                      MakeRecord({{CallbackKey::ComponentList, MakeList({COMPONENT_CompactModel_Static})},
                                  {CallbackKey::ContentInfo, MakeRecord({{1, content}})}}));
        Run();
        EXPECT_EQ(m_stage.Calls(L"AVBridge.On").size(), switches) << content << ' ' << defaultDefs << ' ' << available;
        if (switches) {
            EXPECT_EQ(Calls({L"VornDCD.Se", L"VornDCD.Get", L"VornDCD.Is"}),
                      (Texts{L"VornDCD.SelectContent(CompactModel_Static)", L"VornDCD.SetClientName(AVDEFMGR)",
                             L"VornDCD.GetCurrentContent(520)", L"VornDCD.IsManaged(CompactModel_Static)"}));
        }
    }
    EXPECT_EQ(TakeReportCodes(), Texts{});
}

} // namespace
} // namespace vaq::test
