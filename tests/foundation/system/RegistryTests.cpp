#include "foundation/system/qxRegistry.h"
#include "tests/foundation/system/RawRegistry.h"
#include "tests/probes/AllocationSpy.h"

namespace vaq::test {
namespace {

constexpr REGSAM k32 = KEY_WOW64_32KEY;
constexpr REGSAM k64 = KEY_WOW64_64KEY;

class Registry : public testing::Test
{
protected:
    bool Create(const wchar_t* subKey, REGSAM view, DWORD options = 0)
    {
        return m_key.Create(HKEY_LOCAL_MACHINE, m_scratch.PathOf(subKey).c_str(), KEY_ALL_ACCESS | view, options);
    }

    bool Exists(const wchar_t* subKey, REGSAM view) { return OpenRawKey(m_scratch.PathOf(subKey), view) != nullptr; }
    LSTATUS CreateRaw(const wchar_t* subKey, REGSAM view) { return CreateRawKey(m_scratch.PathOf(subKey), view); }

    void SetRaw(const wchar_t* name, DWORD type, const void* data, DWORD size)
    {
        ASSERT_EQ(RegSetValueExW(m_key.GetKey(), name, 0, type, static_cast<const BYTE*>(data), size), 0);
    }

    CScratchKey m_scratch;
    CRegistry m_key;
};

TEST_F(Registry, OpensOnlyWhatExistsUnlessAskedToCreateIt)
{
    const std::wstring path = m_scratch.PathOf();
    EXPECT_FALSE(m_key.Open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ | k32));
    EXPECT_EQ(m_key.GetLastError(), DWORD{ERROR_FILE_NOT_FOUND});
    EXPECT_FALSE(m_key.IsOpen() || m_key.Close());

    EXPECT_TRUE(m_key.Open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ | k32, /*createIfMissing=*/true));
    EXPECT_EQ(m_key.GetView(), k32);
    EXPECT_TRUE(Exists(L"", k32));
    EXPECT_FALSE(Exists(L"", k64));
    EXPECT_FALSE(m_key.Create(HKEY_LOCAL_MACHINE, nullptr, KEY_READ));
    EXPECT_EQ(m_key.GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
    EXPECT_TRUE(m_key.Close());
}

TEST_F(Registry, StoresValuesAsTheSystemReadsThem)
{
    ASSERT_TRUE(Create(L"", k32) && m_key.SetString(L"text", L"ab") && m_key.SetDWORD(L"number", 0x01020304));
    const auto read = [&](const wchar_t* name) {
        BYTE bytes[16];
        DWORD type = 0;
        DWORD size = sizeof bytes;
        EXPECT_EQ(RegQueryValueExW(OpenRawKey(m_scratch.PathOf(), k32).get(), name, nullptr, &type, bytes, &size), 0);
        return std::to_string(type) + std::string(bytes, bytes + size);
    };
    EXPECT_EQ(read(L"text"), std::string("1a\0b\0\0\0", 7));
    EXPECT_EQ(read(L"number"), "4\4\3\2\1");
}

TEST_F(Registry, ReadsTextsHoweverTheyEndAndRefusesOtherValues)
{
    const struct
    {
        DWORD type;
        const wchar_t* data;
        DWORD size;
        const wchar_t* text;
    } cases[] = {
        {REG_SZ, L"abc", 4, L"ab"},
        {REG_SZ, L"a\0b", 8, L"a"},
        {REG_SZ, L"", 0, L""},
        {REG_EXPAND_SZ, L"%OS%", 10, L"%OS%"},
        {REG_SZ, L"abc", 3, nullptr},
        {REG_DWORD, L"a", 4, nullptr},
        {REG_MULTI_SZ, L"a\0", 6, nullptr},
    };
    ASSERT_TRUE(Create(L"", k64));
    for (const auto& [type, data, size, text] : cases) {
        std::wstring padded(data, (size + 1) / 2); // The system would otherwise count a terminator that follows.
        padded += L'#';
        SetRaw(L"value", type, padded.data(), size);
        CStringW out = L"before";
        EXPECT_EQ(m_key.GetString(L"value", out), text != nullptr) << type << ' ' << size;
        EXPECT_EQ(m_key.GetLastError(), text ? 0U : ERROR_INVALID_DATA);
        EXPECT_EQ(out, text ? text : L"before");
    }

    DWORD number = 7;
    SetRaw(L"value", REG_BINARY, "1234", 4);
    EXPECT_FALSE(m_key.GetDWORD(L"value", &number));
    EXPECT_EQ(m_key.GetLastError(), DWORD{ERROR_INVALID_DATA});
    EXPECT_FALSE(m_key.GetDWORD(L"missing", &number));
    EXPECT_EQ(number, 7U);
}

TEST_F(Registry, ReportsALackOfMemory)
{
    ASSERT_TRUE(Create(L"", k64) && m_key.SetString(L"text", L"a text that needs a block"));
    CStringW out;
    CAllocationSpy spy;
    spy.FailAt(0, Shortage::Once);
    EXPECT_FALSE(m_key.GetString(L"text", out));
    EXPECT_EQ(m_key.GetLastError(), DWORD{ERROR_OUTOFMEMORY});
}

TEST_F(Registry, DeletesAWholeTreeInItsOwnViewOnly)
{
    const std::wstring longestName = L"tree\\" + std::wstring(255, L'n');
    for (const auto& [view, otherView] : {std::pair{k32, k64}, {k64, k32}}) {
        for (const wchar_t* subKey : {L"tree\\a\\b", L"tree\\c", longestName.c_str(), L"sibling"}) {
            ASSERT_EQ(CreateRaw(subKey, view) | CreateRaw(subKey, otherView), 0);
        }
        ASSERT_TRUE(Create(L"", view));
        EXPECT_TRUE(m_key.DeleteKey(L"tree"));
        EXPECT_FALSE(Exists(L"tree", view));
        EXPECT_TRUE(Exists(L"sibling", view) && Exists(L"tree\\a\\b", otherView));

        EXPECT_FALSE(m_key.DeleteKey(L"tree"));
        EXPECT_EQ(m_key.GetLastError(), DWORD{ERROR_FILE_NOT_FOUND});
    }
}

TEST_F(Registry, ReplacesALastingKeyByAVolatileOneAndKeepsAVolatileOne)
{
    for (const REGSAM view : {k32, k64}) {
        DWORD number = 0;
        ASSERT_EQ(CreateRaw(L"key\\child", view), 0);
        ASSERT_TRUE(Create(L"key", view) && m_key.SetDWORD(L"old", 1));

        ASSERT_TRUE(Create(L"key", view, REG_OPTION_VOLATILE));
        EXPECT_EQ(CreateRaw(L"key\\lasting", view), ERROR_CHILD_MUST_BE_VOLATILE);
        EXPECT_FALSE(m_key.GetDWORD(L"old", &number) || Exists(L"key\\child", view));

        ASSERT_TRUE(m_key.SetDWORD(L"new", 2) && Create(L"key", view, REG_OPTION_VOLATILE));
        EXPECT_TRUE(m_key.GetDWORD(L"new", &number));
        EXPECT_EQ(number, 2U);
        EXPECT_FALSE(Exists(L"key\\__volatile_test", view));
    }
}

} // namespace
} // namespace vaq::test
