#pragma once

#include "foundation/base/qxObjectBase.h"
#include "foundation/component/qxKelModuleRecord.h"
#include "tests/foundation/component/Sample.h"
#include "tests/probes/ImportHook.h"
#include "tests/support/Test.h"

namespace vaq::test {

inline HMODULE ModuleOf(const std::wstring& path)
{
    return GetModuleHandleW(path.c_str());
}

inline bool IsLoaded(const std::wstring& path)
{
    return ModuleOf(path) != nullptr;
}

// Takes the place of the tick counter, for the test program only.
class CTestClock
{
public:
    static constexpr DWORD PastIdleLimit = CModuleRecord::IdleLimitMs + 1;

    static void Set(DWORD tick) { s_now = tick; }
    static void Advance(DWORD milliseconds) { s_now += milliseconds; }

private:
    static DWORD WINAPI Read() { return s_now; }

    static inline std::atomic<DWORD> s_now = 1000;
    CImportHook m_hook{GetThisModule(), "GetTickCount", Read};
};

// An object that runs a function when it dies.
class CLastWill final : public CObject<IBase>
{
public:
    explicit CLastWill(std::function<void()> will) : m_will(std::move(will)) {}
    ~CLastWill() override { m_will(); }

private:
    std::function<void()> m_will;
};

// An installation with the verifier and Sample.dll.
class ComponentTest : public InstalledTest
{
protected:
    // Another DLL of the same name.
    std::wstring InstallNamesake()
    {
        CreateDirectoryW(m_installation.PathOf(L"other").c_str(), nullptr);
        return m_installation.Install(L"Sample.dll", L"other\\Sample.dll");
    }

    // Ways to name Sample.dll with the installation's folder as the current directory, and what a load that must be
    // checked answers to each. Only an absolute path names one file for the verifier and for the loader alike.
    std::vector<std::pair<std::wstring, LibResult>> TrustedLoadsOfSample()
    {
        const std::wstring folder = GetSandbox();
        InstallNamesake();
        EXPECT_TRUE(SetCurrentDirectoryW(folder.c_str()));
        // The loader would take this name for "Sample.dll".
        EXPECT_TRUE(CopyFileW(m_verifier.c_str(), (folder + L"\\Sample").c_str(), /*failIfExists=*/FALSE));
        return {
            {m_sample, LIB_S_OK},
            {folder + L"\\other\\..\\Sample.dll", LIB_S_OK},
            {L"\\\\nohost\\share\\Sample.dll", LIB_E_PATH_NOT_FOUND},
            {L"Sample.dll", LIB_E_BAD_FORMAT},
            {L".\\Sample.dll", LIB_E_BAD_FORMAT},
            {L"other\\Sample.dll", LIB_E_BAD_FORMAT},
            {folder.substr(0, 2) + L"Sample.dll", LIB_E_BAD_FORMAT},
            {folder.substr(0, 2) + L"/" + folder.substr(3) + L"\\Sample.dll", LIB_E_BAD_FORMAT},
            {folder.substr(2) + L"\\Sample.dll", LIB_E_BAD_FORMAT},
            {L"\\\\?\\" + m_sample, LIB_E_BAD_FORMAT},
            {L"\\\\.\\" + m_sample, LIB_E_BAD_FORMAT},
            {folder + L"\\Sample", LIB_E_BAD_FORMAT},
            {folder + L"\\Sample.", LIB_E_BAD_FORMAT},
            {L"", LIB_E_BAD_FORMAT},
        };
    }

    const std::wstring m_verifier = m_installation.Install(L"qxVrTrst.dll");
    const std::wstring m_sample = m_installation.Install(L"Sample.dll");
};

} // namespace vaq::test
