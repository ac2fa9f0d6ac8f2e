#include "foundation/system/qxKnownFolders.h"
#include "foundation/system/qxPathExpansion.h"
#include "tests/foundation/system/RawRegistry.h"
#include "tests/probes/AllocationSpy.h"

namespace vaq::test {
namespace {

class PathExpansion : public InstalledTest
{
protected:
    // With a question mark in front when the text did not expand.
    static std::wstring Expand(const wchar_t* text)
    {
        CStringW out = L"untouched";
        const bool expanded = ExpandPath(text, out);
        return (expanded ? L"" : L"?") + std::wstring(out);
    }

    static std::wstring ShellFolder(int csidl)
    {
        wchar_t path[MAX_PATH] = {};
        EXPECT_EQ(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_DEFAULT, path), S_OK);
        return path;
    }

    void SetRaw(const std::wstring& subKey, const wchar_t* name, const std::wstring& text, REGSAM view)
    {
        const std::wstring path = m_installation.GetRegistryRoot() + L"\\Tarnwell\\PathExpansionMap" + subKey;
        ASSERT_EQ(CreateRawKey(path, view), 0);
        ASSERT_EQ(RegSetValueExW(OpenRawKey(path, view).get(), name, 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(text.c_str()), (text.size() + 1) * sizeof(wchar_t)),
                  0);
    }
};

TEST_F(PathExpansion, ReplacesTokensAndCollapsesBackslashes)
{
    m_installation.SetToken(L"Root", L"C:\\Root\\");
    m_installation.SetToken(L"Nested", L"%ROOT%\\nested");
    m_installation.SetToken(L"Self", L"%Self%\\again");
    m_installation.SetToken(L"Empty", L"");
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {LR"(%ROOT%\file)", LR"(C:\Root\file)"},
        {LR"(%nested%%empty%)", LR"(C:\Root\nested)"},
        {L"%Root%;%Root%", LR"(C:\Root\;C:\Root\)"},
        {LR"(\\\\server\\\share)", LR"(\\server\share)"},
        {L"%%", L"%%"},
        {LR"(\\)", LR"(\\)"},
        {L"%Root%;%ROOT%", L"?%Root%;%ROOT%"},
        {L"%Self%", L"?%Self%"},
        {LR"(%Root%\\%Unknown%)", LR"(?%Root%\%Unknown%)"},
        {L"a%%b", L"?a%%b"},
        {L"100%", L"?100%"},
        {nullptr, L"?untouched"},
    };
    for (const auto& [text, expanded] : cases) {
        EXPECT_EQ(Expand(text), expanded);
    }
}

TEST_F(PathExpansion, PrefersAValueToASubKeyAndBothToAKnownFolder)
{
    SetRaw(L"\\CSIDL_WINDOWS", L"Path64", L"from the subkey", KEY_WOW64_32KEY);
    EXPECT_EQ(Expand(L"%csidl_windows%"), L"from the subkey");
    SetRaw(L"", L"CSIDL_WINDOWS", L"from the value", KEY_WOW64_32KEY);
    EXPECT_EQ(Expand(L"%csidl_windows%"), L"from the value");
}

TEST_F(PathExpansion, FailsUntilTheMapExists)
{
    m_installation.Delete(L"Tarnwell");
    EXPECT_EQ(Expand(L"no token"), L"?untouched");
    m_installation.SetToken(L"Root", L"C:");
    EXPECT_EQ(Expand(L"%Root%"), L"C:");
}

TEST_F(PathExpansion, KnowsTheShellsFoldersAndItsOwn)
{
    EXPECT_EQ(Expand(L"%csidl_windows%"), ShellFolder(CSIDL_WINDOWS));
    EXPECT_EQ(Expand(L"%CSIDL_PROGRAM_FILESX64%"), ShellFolder(CSIDL_PROGRAM_FILES));
    EXPECT_EQ(Expand(L"%CSIDL_PROGRAM_FILES_COMMONX64%"), ShellFolder(CSIDL_PROGRAM_FILES_COMMON));

    const std::wstring silo = L"\\" + m_installation.GetSiloId();
    EXPECT_EQ(Expand(L"%COMMON_SILO_DATA%"), ShellFolder(CSIDL_COMMON_APPDATA) + L"\\Quorvane" + silo);
    m_installation.SetToken(L"APPDATAEXTENSION", std::wstring(60, L'v'));
    EXPECT_EQ(Expand(L"%LOCAL_SILO_DATA%"), ShellFolder(CSIDL_LOCAL_APPDATA) + L"\\" + std::wstring(49, L'v') + silo);
    m_installation.SetToken(L"APPDATAEXTENSION", L"%LOCAL_SILO_DATA%");
    EXPECT_EQ(Expand(L"%LOCAL_SILO_DATA%"), ShellFolder(CSIDL_LOCAL_APPDATA) + L"\\Quorvane" + silo);
}

// The search misses a name that is out of order, and these are the ones whose order is not obvious.
TEST(KnownFolders, AreFoundWhereAnUnderscoreDecidesTheOrder)
{
    for (const wchar_t* name :
         {L"COMMON_SILO_DATA", L"CSIDL_COMMON_VIDEO", L"CSIDL_COMPUTERSNEARME", L"CSIDL_INTERNET_CACHE",
          L"CSIDL_PROGRAM_FILES", L"CSIDL_PROGRAM_FILES_COMMON", L"CSIDL_PROGRAM_FILES_COMMONX86",
          L"CSIDL_PROGRAM_FILESX86", L"CSIDL_PROGRAMS", L"CSIDL_RESOURCES_LOCALIZED", L"LOCAL_SILO_DATA"}) {
        EXPECT_TRUE(FindKnownFolder(name)) << name;
    }
    EXPECT_FALSE(FindKnownFolder(L"CSIDL_") || FindKnownFolder(L"Z"));
}

TEST_F(PathExpansion, GivesTheLibraryRootByTheBufferProtocol)
{
    wchar_t buffer[8];
    size_t size = 2;
    m_installation.SetToken(L"QXROOTX64", L"%Unknown%");
    EXPECT_FALSE(GetLibraryRootDirectory(buffer, size));
    EXPECT_EQ(size, 2U);

    m_installation.SetToken(L"QXROOTX64", L"C:\\Root");
    EXPECT_FALSE(GetLibraryRootDirectory(buffer, size));
    ASSERT_EQ(size, sizeof buffer);
    EXPECT_TRUE(GetLibraryRootDirectory(buffer, size));
    EXPECT_STREQ(buffer, L"C:\\Root");
}

TEST_F(PathExpansion, IsNotDisturbedByTheMissesOfOtherThreads)
{
    m_installation.SetToken(L"Root", L"C:");
    RunOnThreads(8, [&](size_t thread) {
        for (int round = 0; round < 500; ++round) {
            ASSERT_EQ(thread % 2 == 0 ? Expand(L"%Root%") : Expand(L"%Unknown%"),
                      thread % 2 == 0 ? L"C:" : L"?%Unknown%");
        }
    });
}

TEST_F(PathExpansion, GivesTheRightFolderOrNoneWithoutMemory)
{
    m_installation.SetToken(L"APPDATAEXTENSION", L"Another vendor");
    m_installation.SetToken(L"CSIDL_WINDOWS", L"C:\\Not the usual one");
    SetRaw(L"\\CSIDL_SYSTEM", L"Path64", L"C:\\Nor this", KEY_WOW64_32KEY);
    const wchar_t* text = L"%CSIDL_WINDOWS%;%CSIDL_SYSTEM%;%COMMON_SILO_DATA%";
    const std::wstring expected = Expand(text);

    CAllocationSpy spy;
    ForEachAllocationFailure(spy, [&](auto arm) {
        CStringW out;
        arm();
        const bool expanded = ExpandPath(text, out);
        const bool failed = spy.StopFailing();
        EXPECT_TRUE(expanded ? out == expected.c_str() : failed) << testing::PrintToString(out);
        return failed;
    });
    EXPECT_EQ(spy.GetBytesInUse(), 0);
}

} // namespace
} // namespace vaq::test
