// The event sink, the status snapshot and the traces.

#include "tests/engine/EngineTest.h"
#include "tests/probes/AllocationSpy.h"
#include "tests/probes/TraceSpy.h"

#include <set>

namespace vaq::test {
namespace {

using namespace EventDataKey;

class EventTest : public EngineTest
{
protected:
    // What the host hears between the session's start and its end.
    Texts Progress()
    {
        Run();
        const Texts calls = m_stage.Calls(L"Host.");
        return {calls.begin() + 2, calls.end() - 2};
    }

    std::wstring Status() const
    {
        Record status;
        EXPECT_EQ(m_session.worker->GetData(DATAID_Status, 0, status.Put()), S_OK);
        return Describe(status);
    }
};

TEST_F(EventTest, CheckKeepsItsFirstResultAndAnnouncesEachPhaseOnce)
{
    Script()
        .Start()
        .Event(EventQuickCheckStart)
        .Event(EventCheckForAvailableStart)
        .Event(999)
        .Event(EventQuickCheckEnd);
    EXPECT_EQ(Progress(), (Texts{L"Host.CheckStarted()", L"Host.CheckFinished({1=0})"}));

    Script().Start().Event(EventTriFileDownloadEnd, MakeRecord({{Count, 3UL}})).Event(EventQuickCheckEnd);
    EXPECT_EQ(Progress(), Texts{});

    Script().Start().Event(EventHostSelectionError).Event(EventDiskSpaceError).Event(EventCheckForAvailableEnd);
    EXPECT_EQ(Progress(), Texts{L"Host.CheckFinished({1=" + std::to_wstring(E_UPDATE_HOSTSELECTION) + L"})"});
}

TEST_F(EventTest, OnlyTheDownloadPhaseCountsBytes)
{
    Script()
        .Start()
        .Event(EventDownloadBatchStart, MakeRecord({{TotalBytes, 77UL}}))
        .Event(EventDownloadFileProgress, MakeRecord({{Bytes, 77UL}}))
        .Event(EventUpdateDownloadStart)
        .Event(EventDownloadBatchStart, MakeRecord({{TotalBytes, 900UL}}))
        .Event(EventDownloadSizeAdded, MakeRecord({{TotalBytes, 100UL}}))
        .Event(EventDownloadFileProgress, MakeRecord({{Bytes, 0UL}}))
        .Event(EventDownloadFileProgress, MakeRecord({{Bytes, 400UL}}))
        .Event(EventDownloadFileProgress, MakeRecord({{Bytes, 500UL}}))
        .Event(EventUpdateDownloadEnd, MakeRecord({{Count, 2UL}}))
        .Event(EventUpdateProcessingFinish, MakeRecord({{ThirdCount, 2UL}}));
    EXPECT_EQ(Progress(),
              (Texts{L"Host.DownloadStarted({1=0u})", L"Host.DownloadProgress({1=1000u, 2=400u})",
                     L"Host.DownloadProgress({1=1000u, 2=900u})", L"Host.DownloadFinished({1=1, 2=0u, 3=2u})",
                     L"Host.ProcessingFinished({1=1, 2=0u, 3=0u, 4=0u, 5=2u})"}));
}

TEST_F(EventTest, SnapshotGrowsWithThePhasesAndIsResetByStart)
{
    const std::wstring pending = std::to_wstring(E_PENDING);
    const std::wstring nothingKnown = L"200=" + pending + L", 201=" + pending + L", 202=" + pending + L"}";
    EXPECT_EQ(Status(), L"{1=1, 2=1, " + nothingKnown);

    Texts seen;
    for (const wchar_t* moment : {L"Host.CheckStarted", L"Host.DownloadStarted", L"Host.ProcessingStarted"}) {
        m_stage.On(moment, [&](IBase*) { return seen.push_back(Status()), S_OK; });
    }
    const Texts expected = {
        L"{1=2, 2=2, " + nothingKnown,
        L"{1=2, 2=4, 100=2u, 101=0u, 102=0u, 200=0, 201=" + pending + L", 202=" + pending + L"}",
        L"{1=2, 2=8, 100=2u, 101=2000u, 102=2000u, 103=2u, 104=0u, 200=0, 201=0, 202=" + pending + L", 203=2u}",
    };
    for (int session = 0; session < 2; ++session) {
        Install({{L"one"}, {.name = L"two", .status = 200}});
        EXPECT_EQ(std::exchange(seen, {}), expected);
        EXPECT_EQ(Status(), L"{1=1, 2=1, 100=2u, 101=2000u, 102=2000u, 103=2u, 104=2u, 200=0, 201=0, 202=1, 203=2u, "
                            L"204=2u, 205=1u, 206=1u}");
    }
}

TEST_F(EventTest, FailedCatalogIsReportedWithItsAddress)
{
    FixRandomNumbers(0);
    const auto failure = [](DWORD type) {
        return MakeRecord({{EventDataKey::FileType, type}, {Url, L"http://catalog"}});
    };
    Script()
        .Start()
        .Event(EventDownloadFileError, failure(FileTypePackage))
        .Event(EventDownloadFileError, failure(FileTypeCatalog));
    Run();

    const std::vector<StoredReport> reports = TakeReports();
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_EQ(reports[0].GetText(ErrorInstanceKey::Message), L"VAQ");
    EXPECT_EQ(reports[0].GetText(ErrorInstanceKey::CallerModuleName), L"VAQEngine");
    EXPECT_EQ(reports[0].GetText(ErrorInstanceKey::CallerTag), L"{87B8A159-0406-41a1-BDCD-7E69BF66B6F7}");
    EXPECT_EQ(reports[0].GetNumber(ErrorInstanceKey::CallerValue1), 109U);
    EXPECT_EQ(reports[0].GetNumber(ErrorInstanceKey::SampleRate), 1000U);
    EXPECT_EQ(reports[0].extraData, (decltype(reports[0].extraData){{L"Url", L"http://catalog"}}));
}

TEST_F(EventTest, EventThatIsOnlyTracedCostsNothingWhileTracingIsOff)
{
    const auto sink = Query<IUpdateEventSink>(m_session.worker);
    auto* unreadable = reinterpret_cast<IKeyValueCollection*>(8);
    const CAllocationSpy spy(m_engine->GetHandle());
    for (const DWORD id : {EventHostSelected, EventDownloadFileStart, EventSecurityGeneralError}) {
        EXPECT_EQ(sink->OnEvent(id, unreadable), S_OK);
    }
    EXPECT_EQ(spy.GetCount(), 0U);
}

TEST_F(EventTest, TraceTellsOfEventsAndItemsButNeverOfThePassword)
{
    {
        const CGlobalLogger logger(/*level=*/5);
        ReloadEngine();
    }
    m_session = NewSession(L"Host");
    ProvideFeature(m_stage, L"Connection", MakeRecord({}), MakeRecord({{9, MakeString(L"s3cret")}}));
    const Record item = MakeItem({L"one"});
    standin::Set(*item, UpdtDependencies, MakeList({L"needed-first"}));
    Script()
        .Start()
        .Event(EventDownloadSizeAdded)
        .Event(EventDownloadFileError, MakeRecord({{FilePath, L"the-file"}, {EventDataKey::FileType, 3UL}}))
        .Items({item});
    const std::wstring& bag = Capture(L"DvnClient.Run");

    CTraceSpy spy(m_engine->GetHandle());
    Run();
    const std::vector<TracedMessage> messages = spy.Take();
    const auto traced = [&](const wchar_t* text) {
        return std::ranges::any_of(messages, [&](const TracedMessage& message) { return message.Contains(text); });
    };
    for (const wchar_t* text : {L"EventSessionStart", L"<unk>", L"the-file", L"FileTypePackage", L"UpdtPlatform",
                                L"one.pkg", L"needed-first"}) {
        EXPECT_TRUE(traced(text)) << text;
    }
    EXPECT_NE(bag.find(L"s3cret"), bag.npos);
    EXPECT_FALSE(traced(L"s3cret"));
}

TEST_F(EventTest, MissingValuesAreTracedAtTheirOwnLevels)
{
    const Record item = MakeItem({L"bare"});
    item->Remove(UpdtStatus);
    item->Remove(UpdtRebootRequired);
    const Record outcome =
        MakeRecord({{CallbackKey::ComponentList, MakeList({L"{unlisted}"})},
                    {CallbackKey::ResultObject, MakeRecord({{CallbackDataKey::UpdateEntryId, MakeString(L"bare")}})}});

    const auto bytesOf = [](const auto& argument) {
        return std::string(reinterpret_cast<const char*>(&argument), sizeof argument);
    };
    const auto site = [&](const TracedMessage& message) -> const wchar_t* {
        if (message.file == Trace::MessageGuidOf("engine\\postupdate\\VAQCallbackDataHandler.cpp") &&
            message.Contains(L"bare")) {
            return L"ReturnStatus";
        }
        if (message.file == Trace::MessageGuidOf("engine\\postupdate\\VAQResultRecord.cpp")) {
            return message.bytes == bytesOf(UpdtStatus)           ? L"UpdtStatus"
                   : message.bytes == bytesOf(UpdtRebootRequired) ? L"UpdtRebootRequired"
                                                                  : nullptr;
        }
        const bool noList = message.file == Trace::MessageGuidOf("engine\\session\\VAQUpdateTrace.cpp") &&
                            message.bytes == bytesOf(SessionKey::UpdatedItems);
        return noList ? L"no list" : nullptr;
    };
    const std::pair<Trace::Level, std::set<std::wstring>> cases[] = {
        {Trace::Level::Warning, {L"ReturnStatus", L"UpdtStatus"}},
        {Trace::Level::Information, {L"ReturnStatus", L"UpdtStatus", L"UpdtRebootRequired", L"no list"}},
    };
    for (const auto& [level, expected] : cases) {
        {
            const CGlobalLogger logger(static_cast<DWORD>(level));
            ReloadEngine();
        }
        m_session = NewSession(L"Host");
        CTraceSpy spy(m_engine->GetHandle());
        Script().Start().Callback(EventPostSession, outcome).Items({item});
        Run();
        Script().Start().Results(MakeRecord({{SessionKey::UpdatedItems, MakeRecord({})}}));
        Run();

        std::set<std::wstring> traced;
        for (const TracedMessage& message : spy.Take()) {
            if (const wchar_t* name = site(message)) {
                traced.insert(name);
            }
        }
        EXPECT_EQ(traced, expected) << static_cast<int>(level);

        Script().Start(); // A session that updated nothing has no list to speak of.
        Run();
        EXPECT_TRUE(std::ranges::none_of(spy.Take(), [&](const TracedMessage& message) { return site(message); }));
    }
}

} // namespace
} // namespace vaq::test
