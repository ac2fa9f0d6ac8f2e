// Each scenario scripts the stand-ins, lets the real engine run, and shows what came of it.

#include "examples/host/Scenarios.h"

#include "examples/host/Console.h"
#include "standins/stage/Script.h"

#include <stdexcept>

namespace example {
namespace {

using namespace standin;

// Sizes are written as multiples of this: the malware definitions come to 2400 * 1024 = 2,457,600
// bytes.
constexpr DWORD kKilobyte = 1024;
// One minute, the longest that PlayPreempt waits for its background session to reach the hold.
constexpr DWORD kPatienceMs = 60'000;

const Update kMalwareDefs = {
    .name = L"Malware definitions", .component = COMPONENT_MalwareDefs, .size = 2400 * kKilobyte};
const Update kNetworkRules = {
    .name = L"Network rules", .component = COMPONENT_NetworkRuleDefs, .size = 300 * kKilobyte};

// Never returns null: a host that could not be made or started ends in an exception, so callers
// use the result unchecked. The session is running on return, so whoever takes the host must call
// Finish on it.
CRefPtr<CUpdateHost> StartSession(const Setting& setting, SessionRequest request, const wchar_t* label = L"")
{
    CRefPtr<CUpdateHost> host = NewObject<CUpdateHost>(std::move(request), ShowProgress(label));
    if (!host || FAILED(host->Start(setting.engine.GetFactory))) {
        throw std::runtime_error("The session did not start");
    }
    return host;
}

// Runs one session for "Everything" at the request's default priority of 40, in the foreground,
// and returns once it has ended. The script and any other settings must be in place before this
// call, as the session starts at once.
SessionOutcome RunAndShow(const Setting& setting)
{
    // Only a few result pings in a thousand would be sent otherwise.
    setting.installation.Write(SettingsKey(L"VAQ\\Settings\\Rules"), L"UseSampleRate", 0);

    // The temporary host lives until the end of this statement, which is long enough: Finish moves
    // the outcome out before it returns.
    SessionOutcome outcome = StartSession(setting, {.items = {L"Everything"}})->Finish();
    ShowItems(outcome);
    ShowWhatTheSuiteWasTold(setting.stage);
    Print(L"");
    return outcome;
}

bool HasSucceeded(const SessionOutcome& outcome)
{
    // A skipped session is no success, whatever its status holds.
    return !outcome.skipped && outcome.status == SessionStatus::Succeeded;
}

// Asks the stage for exactly one entry per text, so a call that was repeated fails the scenario
// just as one that never came.
bool WasToldOnce(const Setting& setting, std::initializer_list<const wchar_t*> calls)
{
    return std::ranges::all_of(calls, [&](const wchar_t* call) { return setting.stage.Calls(call).size() == 1; });
}

bool PlayUpdate(const Setting& setting)
{
    const Update patch = {.name = L"Program patch", .rebootRequired = true, .criticality = 4, .size = 1500 * kKilobyte};
    CScript::For(setting.stage, L"Everything").Start().Install({kMalwareDefs, kNetworkRules, patch});

    const SessionOutcome outcome = RunAndShow(setting);
    ShowFinalStatus(L"", outcome);
    return HasSucceeded(outcome) && WasToldOnce(setting, {L"AVBridge.On", L"FWPrep.On", L"VornDCD.On", L"qxIPC.Send",
                                                          L"qxJobMgr.Schedule", L"qxGEvt.SubmitEvent"});
}

// A failure that the settings list as qualified always leaves an error report, once the feature's item 2 is on. That
// item also makes the engine expect two update hosts in the settings.
void QualifyForReport(const Setting& setting, HRESULT failure)
{
    ProvideFeature(setting.stage, L"UpdateManager", MakeRecord({{2, true}}), MakeRecord({}));
    // The failure code is the value's name, in unsigned decimal: E_FAIL, 0x80004005, becomes
    // 2147500037.
    setting.installation.Write(SettingsKey(L"HVD\\VAQ\\KelQualErrorCodes"), FormatString(L"%lu", failure), 1);
    for (const int host : {0, 1}) {
        const std::wstring hosts = SettingsKey(L"HVD\\VAQ\\Hosts");
        setting.installation.Write(hosts, FormatString(L"HOST/%d/NAME", host), L"updates.example");
        setting.installation.Write(hosts, FormatString(L"HOST/%d/PROTOCOL", host), L"HTTPS");
    }
}

bool PlayFailure(const Setting& setting)
{
    // A copy, so that the other scenarios still install the undamaged constant.
    Update damaged = kMalwareDefs;
    damaged.status = 205;
    // The script ends with the same E_FAIL that QualifyForReport lists below; with another code
    // the listed failure would not be the one that happens.
    CScript::For(setting.stage, L"Everything").Start().Install({damaged, kNetworkRules}).Finish(E_FAIL);
    const std::wstring reports = EnableErrorReports(setting.installation);
    QualifyForReport(setting, E_FAIL);

    const SessionOutcome outcome = RunAndShow(setting);
    const std::wstring counter = SettingsKey(L"VAQ\\Dynamic\\Errors\\" + damaged.component + L"_Current");
    // A counter that was never written reads as 0, which fails the test for exactly 1 at the end.
    const DWORD failures = setting.installation.ReadNumber(counter, L"ErrorCount").value_or(0);
    Print(L"Error counter of \"%s\": %lu", damaged.name.c_str(), failures);
    const size_t reportCount = ShowErrorReports(reports);
    ShowFinalStatus(L"", outcome);
    return outcome.status == SessionStatus::Failed && outcome.result == E_FAIL && failures == 1 && reportCount != 0;
}

// Overlaps two sessions on purpose. The background one, at priority 10, is held in the middle of
// its check while the urgent one, at priority 90, starts and runs to its end; the first must then
// come back as skipped.
bool PlayPreempt(const Setting& setting)
{
    Hold checking;
    CScript::For(setting.stage, L"Everything")
        .Start()
        .Event(EventQuickCheckStart)
        .Wait(checking)
        .Install({kNetworkRules});
    // The sessions ask for different items, so each follows a script of its own.
    CScript::For(setting.stage, L"Definitions").Start().Install({kMalwareDefs});

    const auto background =
        StartSession(setting, {{L"Everything"}, /*priority=*/10, /*background=*/true}, L"background | ");
    // Without this wait the urgent session could start before the background one was under way,
    // and there would be nothing to displace. A timeout does not stop the scenario here, but makes
    // it answer false at the end.
    const bool wasRunning = checking.reached.Lock(kPatienceMs, false);
    const SessionOutcome urgent =
        StartSession(setting, {{L"Definitions"}, /*priority=*/90}, L"urgent     | ")->Finish();
    // Both hosts need their Finish, the displaced one too: it ends the hold that worker and host
    // have on each other.
    const SessionOutcome displaced = background->Finish();

    ShowItems(urgent);
    ShowWhatTheSuiteWasTold(setting.stage);
    Print(L"");
    ShowFinalStatus(L"background | ", displaced);
    ShowFinalStatus(L"urgent     | ", urgent);
    return wasRunning && displaced.skipped && HasSucceeded(urgent);
}

// What the definitions installer does with each package. True when it was deployed.
bool OfferPackage(const Setting& setting, const wchar_t* package)
{
    // Both managers are made before either is used, so a missing one throws before any package is
    // judged.
    const auto authorization = Adopt(setting.engine.CreateAuthorizationManager2Instance());
    const auto deployment = Adopt(setting.engine.CreateDeploymentManager3Instance());
    if (!authorization || !deployment) {
        throw std::runtime_error("The engine gave no manager");
    }
    authorization->SetPackageName(package);
    // Zero means authorized; any other number is the reason for the refusal, and such a package
    // never reaches Deploy.
    if (const DWORD refusal = authorization->IsAuthorized()) {
        Print(L"  %-32s refused (%lu)", package, refusal);
        return false;
    }
    deployment->SetPackageName(package);
    const DWORD result = deployment->Deploy(true);
    Print(L"  %-32s %s", package, result == 0 ? L"deployed" : L"not deployed");
    return result == 0;
}

bool PlayInstaller(const Setting& setting)
{
    // Must be set before the packages are offered, as the mode is what this scenario tests them
    // under.
    setting.installation.Write(kContentSettings, L"EnableLowBandwidthMode", 1);
    // Scripts what the callback reports during deployment: the content type given here is the name
    // expected as the default definitions at the end.
    setting.stage.Provide(L"VrDvCbk.CallbackData",
                          MakeRecord({{CallbackDataKey::ContentType, MakeString(L"CompactModel_Static")},
                                      {CallbackDataKey::ReturnStatus, ReturnStatus_Deployed}}));

    Print(L"Low-bandwidth mode is on. The definitions installer offers two packages:");
    const bool standard = OfferPackage(setting, L"malware signatures 3 std x64");
    const bool compact = OfferPackage(setting, L"malware signatures 3.1 std x64");
    ShowWhatTheSuiteWasTold(setting.stage);

    // A missing value becomes "none", which can be printed but fails the comparison below.
    const std::wstring defaultDefs =
        setting.installation.ReadText(L"Tarnwell\\PathExpansionMap", L"VRDEFAULTDEF").value_or(L"none");
    Print(L"\nDefault definitions: %s", defaultDefs.c_str());
    return !standard && compact && defaultDefs == L"CompactModel_Static" &&
           WasToldOnce(setting, {L"AVBridge.On", L"Pings.Submit(22300"});
}

// wmain takes the first entry whose name equals the argument exactly, so names must differ: the
// later of two equal ones could not be reached.
constexpr Scenario kScenarios[] = {
    {L"", L"a session that installs three updates", PlayUpdate},
    {L"failure", L"a session that fails, with its error counter and its stored report", PlayFailure},
    {L"preempt", L"an urgent session that displaces a background one", PlayPreempt},
    {L"installer", L"a package refused and one deployed in low-bandwidth mode", PlayInstaller},
};

} // namespace

std::span<const Scenario> GetScenarios()
{
    // The span views a static array, so it stays valid, and iterators from separate calls can be
    // compared, as wmain does.
    return kScenarios;
}

} // namespace example
