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

    const std::wstring m_verifier = m_installation.Install(L"qxVrTrst.dll");
    const std::wstring m_sample = m_installation.Install(L"Sample.dll");
};

} // namespace vaq::test
