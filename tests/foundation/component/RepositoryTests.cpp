#include "foundation/component/qxKelObjectRepository.h"
#include "sdk/qxTrust.h"
#include "tests/foundation/component/ComponentTest.h"

namespace vaq::test {
namespace {

class Repository : public ComponentTest
{
protected:
    void RegisterInSettings(const std::wstring& name, const std::wstring& path)
    {
        m_installation.Write(SettingsKey(L"Tarnwell\\OBJID\\" + name), L"InProc64", path);
    }

    std::wstring PathOf(const GUID& objectId)
    {
        CStringW path;
        return m_repository.GetPath(objectId, path) ? path.GetString() : L"none";
    }

    const std::wstring m_settings = m_installation.Install(L"qxSet.dll");
    CObjectRepository m_repository;
};

TEST_F(Repository, PrefersTheSettingsStoreAndExpandsThePath)
{
    RegisterInSettings(TextOf(OBJID_Sample), L"%INSTALLDIR%\\Sample.dll");
    m_installation.RegisterObject(OBJID_Sample, L"loser.dll");
    m_installation.RegisterObject(OBJID_PlainSample, L"%UNKNOWN%\\Sample.dll");

    EXPECT_EQ(PathOf(OBJID_Sample), m_sample);
    EXPECT_EQ(PathOf(OBJID_PlainSample), L"none");
    EXPECT_TRUE(m_repository.IsRegistered(OBJID_PlainSample));
    EXPECT_FALSE(IsLoaded(m_settings) || IsLoaded(m_verifier));
}

TEST_F(Repository, SkipsEntriesThatAreOfNoUse)
{
    for (const std::wstring& name : {std::wstring(L"Name"), std::wstring(L"{1}"), L"{" + std::wstring(99, L'0')}) {
        RegisterInSettings(name, L"name.dll");
        m_installation.Write(L"OBJID\\" + name, L"InProc64", L"name.dll");
    }
    m_installation.Write(SettingsKey(L"Tarnwell\\OBJID\\" + TextOf(kUnknownId)), L"InProc32", L"narrow.dll");
    m_installation.Write(L"OBJID\\" + TextOf(kUnknownId), L"InProc64", 1);
    RegisterInSettings(TextOf(OBJID_Sample), std::wstring(259, L'x'));
    RegisterInSettings(TextOf(OBJID_PlainSample), std::wstring(260, L'x'));
    m_installation.RegisterObject(OBJID_PlainSample, L"registry.dll");

    EXPECT_EQ(PathOf(OBJID_Sample), std::wstring(259, L'x'));
    EXPECT_EQ(PathOf(OBJID_PlainSample), L"registry.dll");
    EXPECT_FALSE(m_repository.IsRegistered(kUnknownId));
    EXPECT_FALSE(m_repository.IsRegistered(GUID{}));
}

TEST_F(Repository, ReadsTheRegistryWhenTheSettingsStoreFails)
{
    RegisterInSettings(TextOf(OBJID_Sample), L"settings.dll");
    m_installation.RegisterObject(OBJID_Sample, L"registry.dll");
    const std::pair<const wchar_t*, LONG> faults[] = {
        {L"qxVrTrst.CheckFile(qxSet.dll)", IFileTrust::NotTrusted},
        {L"qxSet.CreateInstance", S_FALSE},
        {L"qxSet.OpenKeyEnumerator", LIB_E_FAIL},
        {L"qxSet.OpenKeyEnumerator", S_FALSE},
        {L"qxSet.GetSettings", S_FALSE},
        {L"qxSet.GetString", LIB_E_FAIL},
    };
    for (const auto& [call, answer] : faults) {
        m_stage.ForgetRules();
        m_stage.Answer(call, answer);
        CStringW path;
        EXPECT_TRUE(CObjectRepository().GetPath(OBJID_Sample, path));
        EXPECT_EQ(path, L"registry.dll") << call << ' ' << answer;
    }
}

TEST_F(Repository, ReadsAgainOnceForEachMissAndNeverForAHit)
{
    const auto loads = [&] { return m_stage.Calls(L"qxSet.Load").size(); };
    EXPECT_EQ(PathOf(OBJID_Sample), L"none");
    EXPECT_EQ(loads(), 1U) << "A load that failed is not repeated at once";

    m_installation.RegisterObject(OBJID_Sample, L"first.dll");
    EXPECT_EQ(PathOf(OBJID_Sample), L"first.dll");
    m_installation.RegisterObject(OBJID_Sample, L"changed.dll");
    m_installation.RegisterObject(OBJID_PlainSample, L"later.dll");
    EXPECT_EQ(PathOf(OBJID_Sample), L"first.dll");
    EXPECT_EQ(loads(), 2U);

    EXPECT_EQ(PathOf(OBJID_PlainSample), L"later.dll");
    EXPECT_EQ(PathOf(OBJID_Sample), L"changed.dll");
    EXPECT_EQ(PathOf(kUnknownId), L"none");
    EXPECT_EQ(loads(), 4U);
}

// The settings library looks an id up as it is read. Had that read it again, it would have looked it up again, and so
// on until the stack ran out.
TEST_F(Repository, ALookUpFromInsideTheReadingAnswersFromWhatHasBeenRead)
{
    RegisterInSettings(TextOf(OBJID_Sample), L"settings.dll");
    m_installation.RegisterObject(OBJID_PlainSample, L"registry.dll");
    size_t nested = 0;
    m_stage.On(L"qxSet.OpenKeyEnumerator", [&](IBase*) {
        ++nested;
        EXPECT_FALSE(m_repository.IsRegistered(OBJID_Sample));
        return S_OK;
    });
    EXPECT_EQ(PathOf(OBJID_Sample), L"settings.dll");
    EXPECT_EQ(PathOf(OBJID_PlainSample), L"registry.dll");
    EXPECT_EQ(nested, 1U);
}

} // namespace
} // namespace vaq::test
