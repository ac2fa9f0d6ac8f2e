// The rules of the settings store that its callers rely on. The engine's tests mean little if the stand-in breaks them.

#include "foundation/component/qxDllLoader.h"
#include "sdk/qxSettings.h"
#include "tests/support/Test.h"

namespace vaq::test {
namespace {

class SettingsStandIn : public InstalledTest
{
protected:
    void SetUp() override
    {
        m_installation.Install(L"qxSet.dll");
        ASSERT_EQ(LoadSettingsDll(m_loader), LIB_S_OK);
        ASSERT_EQ(m_loader.CreateObject(CLSID_SettingsManager, m_manager), LIB_S_OK);
        ASSERT_EQ(m_manager->CreateSettings(L"A\\B", m_key.Put()), LIB_S_OK);
    }

    std::optional<DWORD> Stored() const { return m_installation.ReadNumber(SettingsKey(L"A\\B"), L"number"); }

    CDllLoader m_loader;
    CRefPtr<ISettingsManager> m_manager;
    CRefPtr<ISettings> m_key;
};

TEST_F(SettingsStandIn, StoresAKeyWhenItIsPutOrWhenItsBatchEnds)
{
    DWORD number = 0;
    CRefPtr<ISettings> other;
    m_key->PutDword(L"number", 1);
    EXPECT_EQ(m_key->GetDword(L"NUMBER", &number), LIB_S_OK);
    EXPECT_EQ(number, 1U);
    EXPECT_EQ(m_manager->GetSettings(L"A\\B", other.Put()), LIB_E_NOT_FOUND);
    EXPECT_EQ(m_manager->PutSettings(m_key), LIB_S_OK);
    EXPECT_EQ(Stored(), 1U);

    CRefPtr<ISettingsBatch> batch;
    ASSERT_EQ(Query<ISettingsBatchSource>(m_manager)->CreateBatch(batch.Put(), nullptr), LIB_S_OK);
    m_key->PutDword(L"number", 2);
    EXPECT_EQ(batch->PutSettings(m_key, true), LIB_S_OK);
    EXPECT_EQ(Stored(), 1U);
    EXPECT_EQ(batch->End(), LIB_S_OK);
    EXPECT_EQ(Stored(), 2U);

    const auto extended = Query<ISettingsManagerEx>(m_manager);
    EXPECT_EQ(extended->DeleteSettings(L"A", true), LIB_S_OK);
    EXPECT_EQ(extended->DeleteSettings(L"A", true), LIB_E_NOT_FOUND);
    m_stage.Answer(L"qxSet.PutSettings(A\\B, 0)", LIB_E_ACCESSDENIED);
    EXPECT_EQ(extended->PutSettings(m_key, false), LIB_E_ACCESSDENIED);
    EXPECT_EQ(Stored(), std::nullopt);
}

TEST_F(SettingsStandIn, GivesBackWhatWasStoredAndLeavesTheOutputOfAFailedGetAlone)
{
    m_key->PutString(L"text", L"a longer text");
    Query<ISettingsQword>(m_key)->PutQword(L"wide", 1ULL << 40);
    m_manager->PutSettings(m_key);
    ASSERT_EQ(m_manager->GetSettings(L"a\\b", m_key.Put()), LIB_S_OK);

    ULONGLONG wide = 0;
    DWORD number = 7;
    EXPECT_EQ(Query<ISettingsQword>(m_key)->GetQword(L"wide", &wide), LIB_S_OK);
    EXPECT_EQ(wide, 1ULL << 40);
    EXPECT_EQ(m_key->GetDword(L"missing", &number), LIB_E_NOT_FOUND);
    EXPECT_TRUE(FAILED(m_key->GetDword(L"wide", &number)));
    EXPECT_EQ(number, 7U);

    wchar_t buffer[14] = {};
    DWORD size = 13;
    EXPECT_EQ(m_key->GetString(L"text", buffer, &size), LIB_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(m_key->GetString(L"text", buffer, &size), LIB_S_OK);
    EXPECT_STREQ(buffer, L"a longer text");
    CRefPtr<IString> text;
    ASSERT_EQ(Query<ISettingsString>(m_key)->GetString(L"text", text.Put()), LIB_S_OK);
    EXPECT_STREQ(text->GetStringW(), L"a longer text");
}

TEST_F(SettingsStandIn, ListsSubKeysAndHidesAnInterfaceWhenTold)
{
    m_manager->PutSettings(m_key);
    ASSERT_EQ(m_manager->GetSettings(L"A", m_key.Put()), LIB_S_OK);
    CRefPtr<IBase> list;
    CRefPtr<IString> name;
    DWORD count = 0;
    ASSERT_EQ(m_key->EnumerateSubKeys(list.Put()), LIB_S_OK);
    EXPECT_EQ(Query<ISettingsKeyList>(list)->GetCount(&count), LIB_S_OK);
    EXPECT_EQ(count, 1U);
    ASSERT_EQ(Query<ISettingsKeyList>(list)->GetAt(0, name.Put(), &count), LIB_S_OK);
    EXPECT_STREQ(name->GetStringW(), L"B");

    m_stage.Answer(L"qxSet.Has(ISettingsQword)", E_FAIL);
    EXPECT_FALSE(Query<ISettingsQword>(m_key));
    EXPECT_TRUE(Query<ISettingsString>(m_key));
}

} // namespace
} // namespace vaq::test
