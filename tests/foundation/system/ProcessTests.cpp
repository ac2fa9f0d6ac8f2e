// What a module learns of, and borrows from, the process and the system around it.

#include "foundation/system/qxImportTables.h"
#include "foundation/system/qxOsVersion.h"
#include "foundation/system/qxPrivilege.h"
#include "foundation/system/qxVersionInfo.h"
#include "tests/support/Test.h"

namespace vaq::test {
namespace {

using Libraries = InstalledTest;

TEST_F(Libraries, AreFreedWithTheirHolderUnlessDetached)
{
    const std::wstring path = m_installation.Install(L"qxVrTrst.dll");
    CDynamicLibrary library;
    ASSERT_TRUE(library.Load(path.c_str()));
    EXPECT_TRUE(library.GetProcAddress("GetFactory"));
    EXPECT_FALSE(library.GetProcAddress("Missing") || library.GetProcAddress(nullptr));
    EXPECT_FALSE(library.LoadEx(m_installation.PathOf(L"Missing.dll").c_str()));
    EXPECT_FALSE(library.IsLoaded() || GetModuleHandleW(path.c_str()));

    ASSERT_TRUE(library.LoadEx(path.c_str()));
    {
        const CDynamicLibrary heir(library.Detach());
        library.Free();
        EXPECT_TRUE(GetModuleHandleW(path.c_str()));
    }
    EXPECT_FALSE(GetModuleHandleW(path.c_str()));
}

TEST_F(Libraries, OfTheSystemAreNeverTakenFromTheProgramsFolder)
{
    m_installation.Install(L"qxVrTrst.dll", L"PSAPI.DLL");
    m_installation.Install(L"qxVrTrst.dll", L"DBGHELP.DLL");
    m_installation.Install(L"qxVrTrst.dll");
    CPsapiImports psapi;
    CDbgHelpImports dbgHelp;
    ASSERT_TRUE(psapi.Load() && dbgHelp.Load());
    EXPECT_TRUE(psapi.EnumProcessModules && psapi.GetModuleInformation);
    EXPECT_TRUE(dbgHelp.MiniDumpWriteDump && dbgHelp.StackWalk64);
    EXPECT_FALSE(CDynamicLibrary().LoadFromSystemDirectory(L"qxVrTrst.dll"));
    EXPECT_EQ(m_stage.Calls(), Texts());
}

TEST(VersionInfo, ReadsAResourceAndForgetsItForAFileWithoutOne)
{
    CVersionInfo info;
    ASSERT_TRUE(info.Load(L""));
    EXPECT_EQ(info.GetFixedInfo().dwSignature, 0xFEEF04BD);
    EXPECT_STREQ(info.GetString(L"CompanyName"), L"Quorvane");
    EXPECT_STREQ(info.GetString(L"FileDescription"), L"Tests");
    EXPECT_STREQ(info.GetString(L"SpecialBuild"), L"");

    EXPECT_FALSE(info.Load((GetBinaries() + L"\\qxVrTrst.dll").c_str()));
    EXPECT_EQ(info.GetFixedInfo().dwSignature, 0U);
    EXPECT_STREQ(info.GetString(L"CompanyName"), L"");
}

// The test program has no manifest, so GetVersionEx would tell it 6.2.
TEST(OsVersion, IsTheRealOne)
{
    EXPECT_EQ(GetOsVersion()->dwMajorVersion, 10U);
    EXPECT_TRUE(IsWindowsVersionOrLater(6, 3) && IsWindowsVersionOrLater(10, 0));
    EXPECT_FALSE(IsWindowsVersionOrLater(10, 1) || IsWindowsXp());
}

class Privilege : public testing::Test
{
protected:
    Privilege()
    {
        OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, m_process.GetAddress());
        LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &m_debug.Luid);
    }

    bool IsEnabled(const CAutoHandle& token)
    {
        PRIVILEGE_SET wanted = {1, PRIVILEGE_SET_ALL_NECESSARY, {m_debug}};
        BOOL enabled = FALSE;
        EXPECT_TRUE(PrivilegeCheck(token.Get(), &wanted, &enabled));
        return enabled;
    }

    // Gives the thread a copy of the process's token.
    void Impersonate(CAutoHandle& token, bool withoutThePrivilege)
    {
        CAutoHandle copy;
        ASSERT_TRUE(CreateRestrictedToken(m_process.Get(), 0, 0, nullptr, withoutThePrivilege ? 1 : 0, &m_debug, 0,
                                          nullptr, copy.GetAddress()));
        ASSERT_TRUE(DuplicateTokenEx(copy.Get(), TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenImpersonation,
                                     token.GetAddress()));
        ASSERT_TRUE(SetThreadToken(nullptr, token.Get()));
    }

    CAutoHandle m_process;
    LUID_AND_ATTRIBUTES m_debug = {};
};

TEST_F(Privilege, IsGivenBackAsItWasFound)
{
    ASSERT_FALSE(IsEnabled(m_process));
    {
        CPrivilege outer;
        EXPECT_FALSE(outer.EnableForThread(nullptr) || outer.EnableForProcess(nullptr));
        EXPECT_TRUE(outer.EnableForThread() && outer.EnableForThread());
        EXPECT_TRUE(CPrivilege().EnableForProcess());
        EXPECT_TRUE(IsEnabled(m_process));
    }
    EXPECT_FALSE(IsEnabled(m_process));
}

TEST_F(Privilege, IsEnabledInTheTokenOfAThreadThatImpersonatesIfThatHoldsIt)
{
    for (const bool lacking : {false, true}) {
        CAutoHandle token;
        Impersonate(token, lacking);
        CPrivilege privilege;
        EXPECT_EQ(privilege.EnableForThread(), !lacking);
        EXPECT_EQ(IsEnabled(token), !lacking);
        EXPECT_FALSE(IsEnabled(m_process));
        RevertToSelf();
    }
}

} // namespace
} // namespace vaq::test
