// What the update client finds in the bag.

#include "tests/engine/EngineTest.h"
#include "tests/probes/AllocationSpy.h"

namespace vaq::test {
namespace {

class PreparationTest : public EngineTest
{
protected:
    std::wstring InBag(size_t key)
    {
        std::wstring value;
        m_stage.On(L"DvnClient.Run",
                   [&](IBase* bag) { return value = Describe(Query<IValueCollection>(bag), key), S_OK; });
        Run();
        m_stage.Answer(L"DvnClient.Run", S_OK);
        return value;
    }
};

TEST_F(PreparationTest, BagHoldsTheItemsTheChannelAndTheCallbackSink)
{
    m_session.host->m_options = MakeRecord(
        {{5, MakeString(L"b")}, {0, MakeString(L"a")}, {7, L"no object"}, {OptionKey::Background, 2UL}, {1003, 1UL}});
    const std::wstring channel(300, L'c');
    Set(L"VAQ\\Dynamic\\SubscriberChannel", L"name", channel);
    const std::wstring& bag = Capture(L"DvnClient.CreateSession");
    Run();
    EXPECT_EQ(bag, L"{102={}, 103=['a', 'b'], 104=[{0='{FCE8A5D7-0BA8-41C1-815F-D8933946F1F7}', 4=1u, 11=object}], "
                   L"107=0, 121='" +
                       channel + L"'}");
}

TEST_F(PreparationTest, CallerFlagIsForAnInteractiveStartOrAHostOfKind1)
{
    EXPECT_EQ(InBag(SessionKey::Flag122), L"none");
    m_session.host->m_clientId = GUID_ClientKind1;
    EXPECT_EQ(InBag(SessionKey::Flag122), L"true");

    m_session.host->m_clientId = GUID_ClientKind0;
    ASSERT_EQ(m_session.worker->SetOptionsAndStart(
                  MakeRecord({{StartOptionKey::Tag, true}, {StartOptionKey::Interactive, true}})),
              S_OK);
    m_session.AwaitEnd();
    EXPECT_EQ(InBag(SessionKey::Flag122), L"true") << "The start options outlast their session";
    Record options;
    ASSERT_EQ(m_session.worker->GetData(DATAID_StartOptions, 0, options.Put()), S_OK);
    EXPECT_EQ(Describe(options), L"{2415919104=true}");
}

TEST_F(PreparationTest, HostOverrideNeedsTheFeatureAndBothHosts)
{
    const std::wstring hosts = L"HVD\\VAQ\\Hosts";
    EnableFeatureItem2();
    Set(hosts, L"HOST/1/PATH", L"/path");
    Set(hosts, L"HOST/1/PORT", L"8080");
    EXPECT_EQ(InBag(SessionKey::Connection),
              L"{116='first', 117='HTTPS', 137='second', 138='HTTP', 139='/path', 140='8080'}");
    EXPECT_EQ(TakeReportCodes(), Texts{});

    Set(hosts, L"HOST/1/NAME", L"");
    EXPECT_EQ(InBag(SessionKey::Connection), L"{}");
    EXPECT_EQ(TakeReportCodes(), Texts{L"0 8000FFFF 0"});

    m_stage.Answer(L"qxSet.GetString(HOST/1/NAME)", LIB_E_NOT_FOUND);
    EXPECT_EQ(InBag(SessionKey::Connection), L"{}");
    EXPECT_EQ(TakeReportCodes(), Texts{L"0 80070490 0"});

    ProvideFeature(m_stage, L"UpdateManager", MakeRecord({{2, false}}), MakeRecord({{2, true}}));
    Run();
    EXPECT_EQ(m_stage.Calls(L"qxSet.GetSettings(HVD"), Texts{});
}

TEST_F(PreparationTest, HostOverrideThatCannotStoreTheNameRunsShortBeforeItLooksAtTheProtocol)
{
    EnableFeatureItem2();
    Set(L"HVD\\VAQ\\Hosts", L"HOST/0/PROTOCOL", L"");
    CAllocationSpy spy(m_engine->GetHandle());
    m_stage.On(L"qxSet.GetString(HOST/0/PORT)", [&](IBase*) {
        spy.FailAt(0, Shortage::Once);
        return LIB_E_NOT_FOUND;
    });
    Run();
    EXPECT_TRUE(spy.StopFailing());
    EXPECT_EQ(TakeReportCodes(), Texts{L"0 8007000E 0"});
}

TEST_F(PreparationTest, ConnectionSettingsComeFromTheFeature)
{
    const auto text = MakeString;
    const std::pair<Record, const wchar_t*> cases[] = {
        {MakeRecord({{1, true}, {3, text(L"other")}, {4, text(L"proxy")}, {5, 81UL}, {6, 80UL}}),
         L"{106='proxy', 108=80u}"},
        {MakeRecord({{1, true}, {3, text(L"other")}, {4, text(L"proxy")}, {5, 81UL}}), L"{106='other', 108=81u}"},
        {MakeRecord({{0, false}, {1, false}, {4, text(L"proxy")}, {6, 80UL}, {10, text(L"script")}}), L"{}"},
        {MakeRecord({{0, true}, {2, true}, {8, text(L"user")}, {9, text(L"password")}, {10, text(L"script")}}),
         L"{109='user', 110='password', 135='script', 136=true}"},
    };
    for (const auto& [items, connection] : cases) {
        ProvideFeature(m_stage, L"Connection", MakeRecord({}), items);
        EXPECT_EQ(InBag(SessionKey::Connection), connection);
    }
}

} // namespace
} // namespace vaq::test
