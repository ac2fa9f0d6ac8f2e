#include "engine/include/LowBandwidthModeSupport.h"
#include "engine/include/VAQGlobals.h"
#include "engine/include/ZEF_FeatureServiceClient.h"
#include "engine/include/ZEF_SettingsHelper.h"
#include "engine/postupdate/VAQPostDvProcess.h"
#include "engine/postupdate/VAQRebootNagSettings.h"
#include "engine/postupdate/VAQResultRecord.h"
#include "foundation/values/qxKelValueCollectionConvert.h"
#include "standins/stage/Script.h"
#include "standins/stage/Suite.h"
#include "tests/probes/AllocationSpy.h"
#include "tests/probes/TraceSpy.h"
#include "tests/support/Test.h"

namespace vaq::test {
namespace {

// The settings store's two codes for a value of another type.
constexpr LibResult kTypeMismatch = 0x80000208;
constexpr LibResult kOtherTypeMismatch = 0x80000201;

class SupportTest : public InstalledTest
{
protected:
    SupportTest() { InstallSuite(m_installation); }

    static HRESULT WriteTo(CSettingsHelper& settings, const wchar_t* key, bool flag)
    {
        RETURN_IF_FAILED(settings.Open(key, /*create=*/true));
        return settings.SetDword(L"value", 7, flag);
    }

    bool IsStored(const wchar_t* key) const { return m_installation.ReadNumber(SettingsKey(key), L"value") == 7U; }
};

TEST_F(SupportTest, OneChangedKeyIsPutAloneAndSeveralInOneBatch)
{
    CSettingsHelper settings;
    ASSERT_EQ(WriteTo(settings, L"b", true), S_OK);
    ASSERT_EQ(WriteTo(settings, L"B", false), S_OK);
    EXPECT_FALSE(IsStored(L"b"));
    EXPECT_EQ(settings.Commit(), S_OK);
    EXPECT_EQ(m_stage.Calls(L"qxSet.PutSettings"), Texts{L"qxSet.PutSettings(b, 0)"});

    ASSERT_EQ(WriteTo(settings, L"d", false), S_OK);
    ASSERT_EQ(WriteTo(settings, L"c", true), S_OK);
    DWORD pending = 0;
    ASSERT_EQ(settings.Open(L"d", /*create=*/false), S_OK);
    EXPECT_EQ(settings.GetDword(L"value", &pending), S_OK);
    EXPECT_EQ(settings.Commit(), S_OK);
    EXPECT_EQ(m_stage.Calls(L"qxSet.Batch"),
              (Texts{L"qxSet.Batch.PutSettings(c, 0)", L"qxSet.Batch.PutSettings(d, 1)", L"qxSet.Batch.End()"}));

    EXPECT_EQ(settings.Open(L"missing", /*create=*/false), kNotFound);
    EXPECT_EQ(settings.GetDword(L"value", &pending), E_NOINTERFACE);
    EXPECT_EQ(settings.Open(L"", /*create=*/true), E_INVALIDARG);
}

TEST_F(SupportTest, CommitAnswersTheFirstFailureAndStillStoresTheOtherKeys)
{
    m_stage.Answer(L"qxSet.Batch.PutSettings(a", LIB_E_ACCESSDENIED);
    m_stage.Answer(L"qxSet.Batch.PutSettings(b", LIB_E_FAIL);
    CSettingsHelper settings;
    for (const wchar_t* key : {L"a", L"b", L"c"}) {
        ASSERT_EQ(WriteTo(settings, key, false), S_OK);
    }
    EXPECT_EQ(settings.Commit(), E_ACCESSDENIED);
    EXPECT_TRUE(IsStored(L"c"));
}

TEST_F(SupportTest, OlderStoresGetEachWriteAtOnce)
{
    m_stage.Answer(L"qxSet.Has(ISettingsBatchSource)", E_FAIL);
    CSettingsHelper withoutBatches;
    EXPECT_EQ(WriteTo(withoutBatches, L"a", false), S_OK);

    m_stage.Answer(L"qxSet.Has(ISettingsManagerEx)", E_FAIL);
    CSettingsHelper plain;
    EXPECT_EQ(WriteTo(plain, L"b", false), S_OK);
    EXPECT_EQ(m_stage.Calls(L"qxSet.PutSettings"), (Texts{L"qxSet.PutSettings(a, 1)", L"qxSet.PutSettings(b)"}));
    EXPECT_TRUE(IsStored(L"b"));
}

TEST_F(SupportTest, NagSettingsOwnUpToAnyRefusedWrite)
{
    CSettingsManagerHolder holder;
    ASSERT_EQ(EnsureSettingsManager(holder), S_OK);
    CRebootNagSettings nag(holder.m_manager);
    EXPECT_TRUE(nag.AddPatches(L"id", 1, 100));
    for (const wchar_t* refused : {L"qxSet.PutString", L"qxSet.PutDword(PatchCount)", L"qxSet.PutDword(SampleRate)",
                                   L"qxSet.PutDword(PassiveReboot)", L"qxSet.PutSettings"}) {
        m_stage.ForgetRules();
        m_stage.Answer(refused, LIB_E_ACCESSDENIED);
        EXPECT_FALSE(nag.AddPatches(L"id", 1, 100)) << refused;
    }
    EXPECT_FALSE(nag.SetPassiveReboot());
    EXPECT_FALSE(CRebootNagSettings(nullptr).AddPatches(L"id", 1, 100));
}

TEST_F(SupportTest, NagStartsAfreshOnlyWhenNothingUsableIsStoredAndAlwaysAsksForTheReboot)
{
    const std::wstring nag = SettingsKey(L"VAQ\\Dynamic\\Nag");
    CSettingsManagerHolder holder;
    ASSERT_EQ(EnsureSettingsManager(holder), S_OK);
    const struct
    {
        const wchar_t* asked;
        LibResult read;
        const wchar_t* stored;
        bool added;
        const wchar_t* ids;
        DWORD count;
    } cases[] = {{L"qxSet.GetString(PatchIds)", LIB_S_OK, L"a", true, L"a,b", 3},
                 {L"qxSet.GetString(PatchIds)", LIB_E_ACCESSDENIED, L"a", false, L"a", 2},
                 {L"qxSet.GetString(PatchIds)", LIB_E_FAIL, L"a", false, L"a", 2},
                 {L"qxSet.GetString(PatchIds)", LIB_E_NOT_FOUND, L"a", true, L"b", 3},
                 {L"qxSet.GetString(PatchIds)", LIB_S_OK, L"", true, L"b", 3},
                 {L"qxSet.GetString(PatchIds)", kTypeMismatch, L"a", true, L"b", 3},
                 {L"qxSet.GetString(PatchIds)", kOtherTypeMismatch, L"a", true, L"b", 3},
                 {L"qxSet.GetDword(PatchCount)", LIB_E_FAIL, L"a", false, L"a", 2},
                 {L"qxSet.GetDword(PatchCount)", LIB_E_NOT_FOUND, L"a", true, L"a,b", 1},
                 {L"qxSet.GetDword(PatchCount)", kTypeMismatch, L"a", true, L"a,b", 1}};
    for (const auto& [asked, read, stored, added, ids, count] : cases) {
        m_installation.Write(nag, L"PatchIds", stored);
        m_installation.Write(nag, L"PatchCount", 2);
        m_installation.Write(nag, L"PassiveReboot", 0);
        m_stage.ForgetRules();
        m_stage.Answer(asked, read);
        EXPECT_EQ(CRebootNagSettings(holder.m_manager).AddPatches(L"b", 1, 100), added) << asked << ' ' << read;
        EXPECT_EQ(m_installation.ReadText(nag, L"PatchIds"), std::wstring(ids)) << asked << ' ' << read;
        EXPECT_EQ(m_installation.ReadNumber(nag, L"PatchCount"), count) << asked << ' ' << read;
        EXPECT_EQ(m_installation.ReadNumber(nag, L"PassiveReboot"), 1U) << asked << ' ' << read;
    }
}

// A value written as another type by someone else would otherwise refuse every later session's patches for good.
TEST_F(SupportTest, NagValuesStoredAsAnotherTypeAreWrittenAfresh)
{
    const std::wstring nag = SettingsKey(L"VAQ\\Dynamic\\Nag");
    CSettingsManagerHolder holder;
    ASSERT_EQ(EnsureSettingsManager(holder), S_OK);
    CRebootNagSettings settings(holder.m_manager);

    m_installation.Write(nag, L"PatchIds", 5);
    m_installation.Write(nag, L"PatchCount", L"2");
    CTraceSpy traces;
    Trace::Enable(1, static_cast<UCHAR>(Trace::Level::Warning), 1);
    EXPECT_TRUE(settings.AddPatches(L"a", 1, 100));
    Trace::Enable(0, 0, 0);
    const std::vector<TracedMessage> traced = traces.Take();
    ASSERT_EQ(traced.size(), 2U) << "One warning for each value, and nothing else";
    EXPECT_TRUE(traced[0].Contains(L"PatchIds") && traced[1].Contains(L"PatchCount"));
    EXPECT_TRUE(settings.AddPatches(L"b,c", 2, 100));
    EXPECT_EQ(m_installation.ReadText(nag, L"PatchIds"), L"a,b,c");
    EXPECT_EQ(m_installation.ReadNumber(nag, L"PatchCount"), 3U);
    EXPECT_EQ(m_installation.ReadNumber(nag, L"PassiveReboot"), 1U);
}

TEST_F(SupportTest, FeatureIsReloadedOnlyForANewerRevision)
{
    const auto provide = [&](bool value, ULONGLONG revision) {
        ProvideFeature(m_stage, L"Connection", MakeRecord({}), MakeRecord({{1, value}}), revision);
        m_stage.ForgetCalls();
    };
    CFeatureWrapper feature;
    bool value = false;
    EXPECT_EQ(QueryFeatureBool(feature, 1, &value), E_POINTER);
    provide(true, 5);
    ASSERT_EQ(OpenFeature(FEATUREID_Connection, feature), S_OK);
    EXPECT_STREQ(feature.GetName(), L"Connection");
    EXPECT_EQ(feature.Initialize(nullptr, nullptr), HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED));

    provide(false, 5);
    EXPECT_TRUE(QueryFeatureBool(feature, 1, &value) == S_OK && value);
    provide(false, 6);
    EXPECT_TRUE(QueryFeatureBool(feature, 1, &value) == S_OK && !value);
    EXPECT_EQ(m_stage.Calls(), (Texts{L"Features.GetCurrent(Connection)", L"Features.GetProperties(Connection)",
                                      L"Features.GetDataObjectB(Connection)", L"Features.GetDataObjectA(Connection)"}));
    EXPECT_EQ(QueryFeatureBoolA(feature, 1, &value), kNotFound);

    m_stage.Answer(L"Features.GetDataObjectA", E_ACCESSDENIED);
    EXPECT_EQ(OpenFeature(FEATUREID_Connection, feature), E_ACCESSDENIED);
    EXPECT_FALSE(feature.IsValid());
}

TEST(WithoutASilo, NoRegistryKeyIsOpenedOrCreated)
{
    const auto forbidden = +[]() -> LSTATUS {
        ADD_FAILURE() << "The registry was touched";
        return ERROR_ACCESS_DENIED;
    };
    const CImportHook opening(GetThisModule(), "RegOpenKeyExW", forbidden);
    const CImportHook creating(GetThisModule(), "RegCreateKeyExW", forbidden);
    EXPECT_FALSE(SetAwaitingReboot());
    EXPECT_FALSE(IsAwaitingReboot());
    EXPECT_FALSE(IsLowBandwidthDefsActive());
    EXPECT_TRUE(FAILED(SetDefaultDefs(L"StandardDefs")));
}

TEST(UpdateStatus, MapsToACategoryAndACode)
{
    constexpr DWORD kKept = 9999;
    constexpr struct
    {
        LONG status;
        DWORD category, code;
    } cases[] = {{10, 2, 0},      {100, 0, 1000}, {102, 0, 1002},     {150, 0, kKept},    {205, 1, 205},
                 {211, 1, kKept}, {227, 1, 227},  {228, 1, kKept},    {240, 1, 240},      {241, 1, kKept},
                 {302, 2, 1302},  {310, 2, 1303}, {99, kKept, kKept}, {400, kKept, kKept}};
    for (const auto& expected : cases) {
        DWORD category = kKept;
        DWORD code = kKept;
        EXPECT_EQ(MapUpdateStatus(expected.status, &category, &code), expected.category != kKept);
        EXPECT_EQ(std::pair(category, code), std::pair(expected.category, expected.code)) << expected.status;
    }
}

TEST(CallbackRecords, ErrorStringIsReadAsTextOrAsStringObject)
{
    const auto outcome = GetObjectAs<IKeyValueCollection>(MakeOutcome({L"id"}), CallbackKey::ResultObject);
    for (const Value& stored : {Value(L"as text"), Value(MakeString(L"as text"))}) {
        Set(*outcome, CallbackDataKey::ReturnErrorString, stored);
        CallbackRecord record;
        ASSERT_TRUE(CCallbackDataHandler::ReadRecord(outcome, record));
        EXPECT_EQ(record.ReturnErrorString, L"as text") << Describe(outcome, CallbackDataKey::ReturnErrorString);
    }
}

TEST(CallbackRecords, HalfReadRecordIsNotValid)
{
    const Update update = {.name = L"a long entry id", .contentType = L"a long content type", .status = 205};
    const auto outcome = GetObjectAs<IKeyValueCollection>(MakeOutcome(update), CallbackKey::ResultObject);
    CAllocationSpy spy;
    const size_t tried = ForEachAllocationFailure(spy, [&](auto arm) {
        CallbackRecord record;
        arm();
        const bool read = CCallbackDataHandler::ReadRecord(outcome, record);
        const bool failed = spy.StopFailing();
        EXPECT_EQ(read, !failed);
        EXPECT_EQ(record.valid, !failed);
        EXPECT_EQ(record.UpdateEntryId, failed ? L"" : L"a long entry id");
        return failed;
    });
    EXPECT_GT(tried, 0U);
}

} // namespace
} // namespace vaq::test
