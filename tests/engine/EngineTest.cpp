#include "tests/engine/EngineTest.h"

namespace vaq::test {
namespace {

std::atomic<unsigned> g_randomNumber;

// MinGW binds rand_s by name when it is first called.
FARPROC WINAPI GetRiggedProcAddress(HMODULE module, const char* name)
{
    const auto draw = +[](unsigned* value) {
        *value = g_randomNumber;
        return 0;
    };
    const bool isRandom = !IS_INTRESOURCE(name) && std::string_view(name) == "rand_s";
    return isRandom ? reinterpret_cast<FARPROC>(reinterpret_cast<void*>(draw)) : GetProcAddress(module, name);
}

} // namespace

void Session::Run() const
{
    ASSERT_NO_FATAL_FAILURE(Start());
    AwaitEnd();
}

EngineTest::EngineTest() : m_reportFolder(EnableErrorReports(m_installation))
{
    InstallSuite(m_installation);
    m_engine.emplace(m_installation);
    m_session = NewSession(L"Host");
}

EngineTest::~EngineTest()
{
    m_stage.ForgetRules();
    if (m_session.worker) {
        m_session.worker->Stop();
    }
}

Session EngineTest::NewSession(const std::wstring& name, DWORD priority)
{
    const Record options = MakeRecord({{0, MakeString(name)}, {OptionKey::Priority, priority}});
    Session session = {NewObject<CHost>(m_stage, name, options), m_engine->CreateWorker()};
    EXPECT_EQ(session.worker->Initialize(session.host), S_OK);
    return session;
}

void EngineTest::Run()
{
    m_stage.ForgetCalls();
    m_session.Run();
}

void EngineTest::Install(const std::vector<Update>& updates)
{
    Script().Start().Install(updates);
    Run();
}

Texts EngineTest::Calls(std::initializer_list<std::wstring_view> beginnings) const
{
    Texts calls = m_stage.Calls();
    std::erase_if(calls, [&](const std::wstring& call) {
        return std::ranges::none_of(beginnings, [&](auto beginning) { return call.starts_with(beginning); });
    });
    return calls;
}

std::wstring EngineTest::FinalReport(const std::wstring& host) const
{
    const Texts calls = m_stage.Calls(host + L".");
    return calls.empty() ? L"" : calls.back().substr(host.size() + 1);
}

const std::wstring& EngineTest::Capture(const std::wstring& call)
{
    std::wstring& text = m_captured[call];
    m_stage.On(call, [&text](IBase* object) {
        text = Describe(object);
        return S_OK;
    });
    return text;
}

std::vector<StoredReport> EngineTest::TakeReports()
{
    std::vector<StoredReport> reports;
    for (const std::wstring& path : FindReports(m_reportFolder)) {
        std::optional<StoredReport> report = ReadReport(path);
        EXPECT_TRUE(report) << path;
        if (report) {
            reports.push_back(std::move(*report));
        }
        DeleteFileW(path.c_str());
    }
    return reports;
}

Texts EngineTest::TakeReportCodes()
{
    using namespace ErrorInstanceKey;
    Texts codes;
    for (const StoredReport& report : TakeReports()) {
        codes.emplace_back(FormatString(L"%I64u %I64X %I64u", *report.GetNumber(CallerValue1),
                                        *report.GetNumber(CallerValue2), *report.GetNumber(CallerValue3)));
    }
    std::ranges::sort(codes);
    return codes;
}

void EngineTest::Set(const std::wstring& settingsKey, const wchar_t* name, DWORD value) const
{
    m_installation.Write(SettingsKey(settingsKey), name, value);
}

void EngineTest::Set(const std::wstring& settingsKey, const wchar_t* name, const std::wstring& text) const
{
    m_installation.Write(SettingsKey(settingsKey), name, text);
}

void EngineTest::SetLowBandwidthMode(bool on) const
{
    m_installation.Write(kContentSettings, L"EnableLowBandwidthMode", on);
}

// With the two hosts that the item makes the engine expect.
void EngineTest::EnableFeatureItem2()
{
    ProvideFeature(m_stage, L"UpdateManager", MakeRecord({{2, true}}), MakeRecord({}));
    Set(L"HVD\\VAQ\\Hosts", L"HOST/0/NAME", L"first");
    Set(L"HVD\\VAQ\\Hosts", L"HOST/0/PROTOCOL", L"HTTPS");
    Set(L"HVD\\VAQ\\Hosts", L"HOST/1/NAME", L"second");
    Set(L"HVD\\VAQ\\Hosts", L"HOST/1/PROTOCOL", L"HTTP");
}

void EngineTest::Uninstall(const std::wstring& baseName) const
{
    ASSERT_TRUE(DeleteFileW(m_installation.PathOf(baseName + L".dll").c_str()));
}

void EngineTest::UnloadEngine()
{
    m_randomHook.reset();
    m_session = {};
    m_engine.reset();
    EXPECT_EQ(GetModuleHandleW(L"VAQEngine.dll"), nullptr);
    FreeStandIns();
}

void EngineTest::ReloadEngine()
{
    UnloadEngine();
    m_engine.emplace(m_installation);
}

void EngineTest::FixRandomNumbers(unsigned value)
{
    g_randomNumber = value;
    if (!m_randomHook) {
        m_randomHook.emplace(m_engine->GetHandle(), "GetProcAddress", GetRiggedProcAddress);
    }
}

} // namespace vaq::test
