#pragma once

#include "sdk/VAQSessionResult.h"
#include "standins/reporter/ReportReader.h"
#include "standins/stage/Host.h"
#include "standins/stage/Script.h"
#include "standins/stage/Suite.h"
#include "tests/probes/ImportHook.h"
#include "tests/support/Test.h"

namespace vaq::test {

// A worker with a host of its own. The host's name is also its first item, and so picks its script.
struct Session
{
    // Starts, and waits until the session's thread has ended.
    void Run() const;
    void Start() const { ASSERT_EQ(worker->Start(), S_OK); }
    void AwaitEnd() const { ASSERT_TRUE(host->AwaitEnd(kPatienceMs)); }

    CRefPtr<CHost> host;
    CRefPtr<IWorker> worker;
};

// The whole suite with the engine loaded, error reports on, and one session ready to start as "Host".
class EngineTest : public InstalledTest
{
protected:
    EngineTest();
    ~EngineTest() override;

    Session NewSession(const std::wstring& name, DWORD priority = 40);
    CScript& Script(const std::wstring& name = L"Host") { return CScript::For(m_stage, name); }

    // Forgets the calls so far, and runs the "Host" session.
    void Run();
    void Install(const std::vector<Update>& updates);

    // The calls with any of these beginnings, in order; the last call to a host; and what came with a call.
    Texts Calls(std::initializer_list<std::wstring_view> beginnings) const;
    std::wstring FinalReport(const std::wstring& host = L"Host") const;
    const std::wstring& Capture(const std::wstring& call);

    // The reports stored since the last call: whole, or as "value1 value2 value3" with the code in hexadecimal.
    std::vector<StoredReport> TakeReports();
    Texts TakeReportCodes();

    void Set(const std::wstring& settingsKey, const wchar_t* name, DWORD value) const;
    void Set(const std::wstring& settingsKey, const wchar_t* name, const std::wstring& text) const;
    void SetLowBandwidthMode(bool on) const;
    void EnableFeatureItem2();
    void Uninstall(const std::wstring& baseName) const;

    // Every random number that the engine draws from now on. Must come before its first draw.
    void FixRandomNumbers(unsigned value);

    // These leave no session, and no stand-in loaded.
    void UnloadEngine();
    void ReloadEngine();

    std::wstring m_reportFolder;
    std::optional<CEngine> m_engine;
    Session m_session;

private:
    std::map<std::wstring, std::wstring> m_captured;
    std::optional<CImportHook> m_randomHook;
};

} // namespace vaq::test
