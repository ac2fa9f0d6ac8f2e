#include "foundation/component/qxTrustedDllLoader.h"
#include "tests/foundation/component/ComponentTest.h"
#include "tests/probes/TraceSpy.h"

namespace vaq::test {
namespace {

using DllLoader = ComponentTest;

TEST_F(DllLoader, CreatesObjectsOfTheFirstLibraryUntilItLetsGo)
{
    {
        CDllLoader loader;
        CRefPtr<ISample> sample;
        EXPECT_EQ(loader.CreateObject(OBJID_Sample, sample), LIB_E_INVALIDARG);
        ASSERT_EQ(loader.Load(m_sample.c_str()), LIB_S_OK);
        EXPECT_EQ(loader.Load(m_verifier.c_str()), LIB_S_OK);

        EXPECT_EQ(loader.CreateObject(OBJID_Sample, IID_ISample, nullptr), LIB_E_INVALIDARG);
        EXPECT_EQ(loader.CreateObject(kUnknownId, sample), LIB_E_INVALIDARG);
        EXPECT_EQ(loader.CreateObject(OBJID_Sample, kUnknownId, sample.PutVoid()), LIB_E_NOINTERFACE);
        ASSERT_EQ(loader.CreateObject(OBJID_Sample, sample), LIB_S_OK);
        EXPECT_EQ(ComponentExports::Of(sample->GetModule()).getObjectCount(), 1U) << "A factory has leaked";
    }
    EXPECT_FALSE(IsLoaded(m_sample));
    EXPECT_EQ(m_stage.Calls(L"qxVrTrst"), Texts());
}

TEST_F(DllLoader, StaysEmptyAfterAFailedLoad)
{
    const std::wstring uncounted = m_installation.Install(L"Uncounted.dll");
    CDllLoader loader;
    EXPECT_EQ(loader.Load(nullptr), LIB_E_INVALIDARG);
    EXPECT_EQ(loader.Load(m_installation.PathOf(L"Missing.dll").c_str()), LIB_E_PATH_NOT_FOUND);
    EXPECT_EQ(loader.Load(uncounted.c_str()), LIB_E_PROC_NOT_FOUND);
    EXPECT_FALSE(loader.IsLoaded());
    EXPECT_FALSE(IsLoaded(uncounted));
}

TEST_F(DllLoader, AsksOneVerifierBeforeEachLoadAndTakesOnlyThreeForARefusal)
{
    CTrustedDllLoader loader;
    EXPECT_EQ(loader.Load(m_installation.PathOf(L"Missing.dll").c_str()), LIB_E_PATH_NOT_FOUND);
    m_stage.Answer(L"qxVrTrst.CheckFile", IFileTrust::NotTrusted);
    EXPECT_EQ(loader.Load(m_sample.c_str()), LIB_E_BAD_FORMAT);
    m_stage.Answer(L"qxVrTrst.CheckFile", 2);
    EXPECT_EQ(loader.Load(m_sample.c_str()), LIB_S_OK);

    EXPECT_EQ(m_stage.Calls(),
              (Texts{L"qxVrTrst.Load()", L"qxVrTrst.CreateInstance()", L"qxVrTrst.Open(1)", L"qxVrTrst.SetSwitch(1)",
                     L"qxVrTrst.CheckFile(Sample.dll)", L"qxVrTrst.CheckFile(Sample.dll)", L"Sample.Load()"}));
    loader.Unload();
    EXPECT_FALSE(loader.IsLoaded() || IsLoaded(m_sample) || IsLoaded(m_verifier));
}

TEST_F(DllLoader, RunsNoLibraryWithoutAVerifierAndTriesForOneAgain)
{
    CTrustedDllLoader loader;
    ASSERT_TRUE(DeleteFileW(m_verifier.c_str()));
    EXPECT_EQ(loader.Load(m_sample.c_str()), LIB_E_BAD_FORMAT);
    m_installation.Install(L"qxVrTrst.dll");

    const std::pair<const wchar_t*, LONG> faults[] = {
        {L"qxVrTrst.Load", E_FAIL},
        {L"qxVrTrst.CreateInstance", E_FAIL},
        {L"qxVrTrst.CreateInstance", S_FALSE},
        {L"qxVrTrst.Open", 0},
        {L"qxVrTrst.Open", 2},
    };
    for (const auto& [call, answer] : faults) {
        m_stage.Answer(call, answer);
        EXPECT_EQ(loader.Load(m_sample.c_str()), LIB_E_BAD_FORMAT) << call << ' ' << answer;
        m_stage.ForgetRules();
    }
    EXPECT_EQ(m_stage.Calls(L"Sample"), Texts());
    EXPECT_EQ(loader.Load(m_sample.c_str()), LIB_S_OK);
}

TEST_F(DllLoader, LoadsWhatItMustCheckOnlyByAPathThatNamesOneFile)
{
    for (const auto& [path, result] : TrustedLoadsOfSample()) {
        m_stage.ForgetCalls();
        CTrustedDllLoader loader;
        EXPECT_EQ(loader.Load(path.c_str()), result) << path;
        EXPECT_EQ(m_stage.Calls(L"Sample.Load").size(), result == LIB_S_OK ? 1U : 0U) << path;
    }
}

TEST_F(DllLoader, ReachesTheVerifierByItsInterfaceIdToo)
{
    CTrustVerifier verifier;
    ASSERT_TRUE(verifier.OpenFileTrust());
    verifier.SetCheckOption(true);
    EXPECT_TRUE(verifier.Accepts(m_sample.c_str()));
    EXPECT_EQ(m_stage.Calls(L"qxVrTrst.Set"), Texts{L"qxVrTrst.SetCheckOption(1)"});
}

// Notes the path that it is asked to load, and refuses it.
class CPathRecorder final : public CDllLoader
{
public:
    std::wstring m_path;

private:
    LibResult Verify(const wchar_t* path) override
    {
        m_path = path;
        return LIB_E_ACCESSDENIED;
    }
};

TEST_F(DllLoader, JoinsTheLibraryRootOfAnyLengthWithTheFileName)
{
    for (const size_t length : {5, 260, 261, 1000}) {
        const std::wstring folder = L"C:\\" + std::wstring(length - 3, L'x');
        for (const std::wstring& root : {folder, folder + L"\\"}) {
            m_installation.SetToken(L"QXROOTX64", root);
            CPathRecorder loader;
            EXPECT_EQ(LoadSettingsDll(loader), LIB_E_ACCESSDENIED);
            EXPECT_EQ(loader.m_path, folder + L"\\qxSet.dll");
        }
    }
}

// A folder that no string can hold would make the string class throw an exception of its own, which no loader may let
// out: to the loaders it is memory that cannot be had.
TEST_F(DllLoader, AnswersALackOfMemoryUntraced)
{
    CTraceSpy traces;
    Trace::Enable(1, static_cast<UCHAR>(Trace::Level::Error), 1);
    CPathRecorder loader;
    const DirectoryQuery outOfMemory = [](wchar_t*, size_t&) -> bool { throw std::bad_alloc(); };
    EXPECT_EQ(LoadSiblingDll(loader, outOfMemory, L"Sample.dll"), LIB_E_OUTOFMEMORY);
    static size_t reported;
    const DirectoryQuery tooLong = [](wchar_t*, size_t& size) {
        size = reported;
        return false;
    };
    for (const size_t size : {size_t{INT_MAX} * sizeof(wchar_t) + 1, SIZE_MAX}) {
        reported = size;
        EXPECT_EQ(LoadSiblingDll(loader, tooLong, L"Sample.dll"), LIB_E_OUTOFMEMORY) << size;
    }
    Trace::Enable(0, 0, 0);
    EXPECT_EQ(traces.Take().size(), 0U);
    EXPECT_EQ(loader.m_path, L"");
}

TEST_F(DllLoader, LoadsNothingWithoutAFolder)
{
    CPathRecorder loader;
    for (const wchar_t* root : {L"%UNKNOWN%", L""}) {
        m_installation.SetToken(L"QXROOTX64", root);
        EXPECT_EQ(LoadTrustDll(loader), LIB_E_PATH_NOT_FOUND) << root;
    }
    const DirectoryQuery neverFits = [](wchar_t*, size_t& size) {
        size += 101;
        return false;
    };
    EXPECT_EQ(LoadSiblingDll(loader, neverFits, L"Sample.dll"), LIB_E_FAIL);
    EXPECT_EQ(LoadSiblingDll(loader, neverFits, nullptr), LIB_E_INVALIDARG);
    EXPECT_EQ(loader.m_path, L"");
}

} // namespace
} // namespace vaq::test
