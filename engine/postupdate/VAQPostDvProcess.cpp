/*
 * Works through the updated items of a session and acts on their outcomes. RunPostUpdateProcessing
 * obtains the settings manager and reads the rules and the channel once, then fills, gathers and
 * counts item by item. Items that need a reboot are reduced to one shared delay and a list of ids,
 * which lead to a single prompt and a single nag entry after the loop. The settings manager stays
 * in the caller's holder for later runs, while the wizard's flag is read through a manager of its
 * own.
 */
#include "engine/postupdate/VAQPostDvProcess.h"

#include "engine/include/VAQGlobals.h"
#include "engine/include/VAQLoaders.h"
#include "engine/include/VAQValues.h"
#include "engine/include/VAQqxSettingsHelper.h"
#include "engine/postupdate/VAQRebootNagSettings.h"
#include "engine/postupdate/VAQRebootPrompt.h"
#include "engine/postupdate/VaqResultPing.h"
#include "foundation/base/qxExceptionInfo.h"
#include "sdk/VAQUpdateClient.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace vaq {
namespace {

constexpr size_t kNagDelayMetaDataKey = 1;
constexpr wchar_t kWizardKey[] = L"VOLATILE_DATA\\VAQ\\LaunchFromMendrel";
constexpr wchar_t kWizardLaunched[] = L"LaunchedFromMendrel";

// What the items that need a reboot add up to.
struct RebootAccumulator
{
    explicit RebootAccumulator(ISettingsManagerEx* manager) : m_manager(manager)
    {
        CriticalityRule leastCritical;
        GetCriticalityRule(manager, 0, leastCritical);
        // Starts one above the delay for criticality 0, so that this delay itself can still become
        // the minimum: 30 gives a start of 31. Saturation keeps the largest value from wrapping to
        // 0, which would then beat every rule.
        m_minNagDelay = SaturatingAdd(leastCritical.NagDelay, 1);
    }

    bool m_overrideSeen = false;
    DWORD m_minNagDelay;
    ISettingsManagerEx* m_manager;
    std::vector<CStringW> m_patchIds;
};

void FillResultPingData(IKeyValueCollection& item, const CCallbackDataHandler& callbackData, ResultPingData& data)
{
    // Must come first, since the entry id and the moniker used below are taken from the filled
    // record.
    data.record.Fill(&item);
    callbackData.Find(data.record.EntryId, data.callback, /*finalOnly=*/true);
    data.CounterMoniker = data.record.Moniker;

    const auto metaData = GetObjectAs<IKeyValueCollection>(&item, UpdtCustomMetaData);
    if (const std::optional<CStringW> text = FindAnyText(metaData, kNagDelayMetaDataKey)) {
        // Parsing in 64 bits lets the range be checked before the value is narrowed. A text of 90
        // is taken as 90, while -1 and 4294967296 are dropped, and the item then falls back to the
        // rule for its criticality.
        if (const LONGLONG delay = _wcstoi64(*text, nullptr, 10); delay >= 0 && delay <= MAXLONG) {
            data.NagDelayOverride = static_cast<DWORD>(delay);
            data.NagDelayOverridePresent = true;
        }
    }
}

// The first override changes the time unit, so it replaces the delay collected before it, even a shorter one.
void AccumulateReboot(RebootAccumulator& reboot, const ResultPingData& data)
{
    if (!data.record.RebootRequired) {
        return;
    }
    if (!data.NagDelayOverridePresent) {
        CriticalityRule rule;
        // An item whose rule cannot be read adds neither a delay nor an id, so it does not bring
        // about a prompt by itself.
        RETURN_UNLESS(SUCCEEDED(GetCriticalityRule(reboot.m_manager, data.record.Criticality, rule)), );
        reboot.m_minNagDelay = std::min(reboot.m_minNagDelay, rule.NagDelay);
    } else if (std::exchange(reboot.m_overrideSeen, true)) {
        reboot.m_minNagDelay = std::min(reboot.m_minNagDelay, data.NagDelayOverride);
    } else {
        // If a rule gave 30 before, a first override of 60 makes the delay 60, and a second one of
        // 45 lowers it to 45 through the branch above.
        reboot.m_minNagDelay = data.NagDelayOverride;
    }
    // The list does more than name the items: the prompt and the nag happen only if it is not
    // empty.
    Attempt([&] { reboot.m_patchIds.push_back(data.record.EntryId); });
}

// A failed item reports its failures in a row, this one included; one that succeeded reports those before it.
void CountAndPing(ISettingsManagerEx* manager, const UpdateRules& rules, ResultPingData& data)
{
    const bool failed = data.record.UpdateStatus == UpdateCategory::Failed;
    data.ErrorCount = failed ? 1 : 0;
    // The key joins moniker and sequence name, so each pair has its own counter. This has to
    // precede the ping, which carries the count.
    TRACE_IF_FAILED(UpdateErrorCounter(manager, data.CounterMoniker + L"_" + data.record.SequenceName, data.ErrorCount,
                                       failed ? ERROR_COUNTER_CREATE | ERROR_COUNTER_INCREMENT : ERROR_COUNTER_DELETE));
    if (rules.UseSampleRate) {
        data.SampleRate = failed ? rules.DefaultFailureSampleRate : rules.DefaultSucceededSampleRate;
    }
    TRACE_UNLESS(SendSampledResultPing(data));
}

// Whether the repair wizard launched this session. It looks after the reboot itself.
bool ReadAndResetWizardLaunch()
{
    CSiblingObject<ISettingsManager, CSettingsDllLoader> manager;
    CRefPtr<ISettings> key;
    DWORD launched = 0;
    RETURN_UNLESS(SUCCEEDED(manager.Create(LoadSettingsDll, CLSID_SettingsManager)), false);
    if (FAILED(GetSettingsKey(manager, kWizardKey, key)) || FAILED(key->GetDword(kWizardLaunched, &launched))) {
        TRACE_INFO("The repair wizard left no flag");
        return false;
    }
    // The flag is reset whatever its value was, so that one launch is not counted for a later
    // session as well. A failed reset is only traced and does not change the answer.
    TRACE_UNLESS(SUCCEEDED(key->PutDword(kWizardLaunched, 0)) && SUCCEEDED(manager->PutSettings(key)));
    return launched == 1;
}

HRESULT PromptForReboot(const RebootAccumulator& reboot)
{
    // The unit has to match the delay that was gathered. With an override the preset unit stays;
    // otherwise the rules supply it.
    UpdateRules rules = {.TimeUnit = kOverrideTimeUnit};
    if (!reboot.m_overrideSeen) {
        GetUpdateRules(reboot.m_manager, rules);
    }
    return ScheduleRebootPrompt(reboot.m_minNagDelay, rules.TimeUnit);
}

bool JoinPatchIds(const RebootAccumulator& reboot, CStringW& text)
{
    // If memory runs out, the text may hold only some of the ids; the false answer keeps Nag from
    // passing it on.
    return Guard(false, [&] {
        const wchar_t* separator = L"";
        for (const CStringW& id : reboot.m_patchIds) {
            text += std::exchange(separator, L",");
            text += id;
        }
        return true;
    });
}

void Nag(const RebootAccumulator& reboot, DWORD sampleRate)
{
    CStringW ids;
    const auto count = static_cast<DWORD>(reboot.m_patchIds.size());
    TRACE_UNLESS(JoinPatchIds(reboot, ids) && CRebootNagSettings(reboot.m_manager).AddPatches(ids, count, sampleRate));
}

} // namespace

HRESULT EnsureSettingsManager(CSettingsManagerHolder& holder)
{
    if (holder.m_ready) {
        return S_OK;
    }
    CRefPtr<ISettingsManager> manager;
    // The library may still be loaded from an earlier attempt that failed at creating the object,
    // and is then used again. A failure is not remembered, so each call on a holder that is not
    // ready tries once more.
    LibResult result = holder.m_loader.IsLoaded() ? LIB_S_OK : LoadSettingsDll(holder.m_loader);
    if (SUCCEEDED(result)) {
        result = holder.m_loader.CreateObject(CLSID_SettingsManager, manager);
    }
    holder.m_ready = SUCCEEDED(result) && manager;
    TRACE_UNLESS(holder.m_ready);
    holder.m_manager = Query<ISettingsManagerEx>(manager);
    return ComponentResultToHResult(result);
}

HRESULT RunPostUpdateProcessing(CSettingsManagerHolder& holder, IKeyValueCollection* bag,
                                const CCallbackDataHandler& callbackData, bool rebootFlag)
{
    const auto items = GetObjectAs<IIndexValueCollection>(bag, SessionKey::UpdatedItems);
    if (!items) {
        // Without items nothing is loaded and the wizard's flag stays untouched. Both answers are
        // success codes; S_FALSE tells that there was no bag.
        return bag ? S_OK : S_FALSE;
    }
    // A failure here does not end the run. It is kept as the final answer unless the result of a
    // prompt replaces it.
    HRESULT hr = EnsureSettingsManager(holder);
    UpdateRules rules;
    GetUpdateRules(holder.m_manager, rules);
    RebootAccumulator reboot(holder.m_manager);
    const CStringW channel = FindText(bag, SessionKey::SubscriberChannel).value_or(CStringW());

    const auto process = [&](IKeyValueCollection& item) {
        ResultPingData data;
        data.Channel = channel;
        FillResultPingData(item, callbackData, data);
        if (data.record.UpdateStatus == UpdateCategory::NotApplied) {
            return;
        }
        if (rebootFlag) {
            AccumulateReboot(reboot, data);
        }
        CountAndPing(holder.m_manager, rules, data);
    };
    // The per-item work copies texts and may throw. The run then ends before the wizard's flag and
    // the prompt, but counters and pings of earlier items have already been handled.
    RETURN_UNLESS(!Attempt([&] { ForEachRecord(items, process); }).HasException(), E_OUTOFMEMORY);

    // Read before it is known whether an item needs a reboot, because reading also resets the
    // flag. Inside the branch below, a session without a reboot would leave it set for the next
    // one.
    const bool wizardLaunched = ReadAndResetWizardLaunch();
    if (!reboot.m_patchIds.empty()) {
        if (wizardLaunched) {
            TRACE_UNLESS(SetAwaitingReboot());
        } else {
            hr = PromptForReboot(reboot);
        }
        // Runs after either branch, so the patches are also recorded when the wizard handles the
        // reboot or the prompt failed.
        Nag(reboot, rules.DefaultNagPingSampleRate);
    }
    return hr;
}

} // namespace vaq
