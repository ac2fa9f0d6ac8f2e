// The rules and the error counters of post-update processing. The manager may be null: there are then only defaults.
#pragma once

#include "sdk/qxSettings.h"

#include <limits>

namespace vaq {

// The counts and delays that the settings store keeps stop at their top rather than wrap round to 0: a count of
// failures would start over, and the longest delay, which readers take for "never", would become "at once".
constexpr DWORD SaturatingAdd(DWORD value, DWORD added)
{
    constexpr DWORD kTop = std::numeric_limits<DWORD>::max();
    return added > kTop - value ? kTop : value + added;
}

struct UpdateRules
{
    DWORD TimeUnit = 24; // Of the reboot prompt's delay.
    bool UseSampleRate = true;
    DWORD DefaultFailureSampleRate = 100;
    DWORD DefaultSucceededSampleRate = 3000;
    DWORD DefaultNagPingSampleRate = 100;
};

struct CriticalityRule
{
    DWORD NagDelay = 145; // In time units.
};

LibResult GetUpdateRules(ISettingsManagerEx* manager, UpdateRules& rules);

// LIB_E_INVALIDARG unless the criticality is 0 to 5.
LibResult GetCriticalityRule(ISettingsManagerEx* manager, LONG criticality, CriticalityRule& rule);

inline constexpr DWORD ERROR_COUNTER_CREATE = 2; // A missing counter starts at `count`.
inline constexpr DWORD ERROR_COUNTER_INCREMENT = 4;
inline constexpr DWORD ERROR_COUNTER_DELETE = 8;

// Counts the consecutive failures of one update. `count` receives the stored count, after any increment. A name that
// holds a backslash has no counter: LIB_E_INVALIDARG, and the store is not touched.
LibResult UpdateErrorCounter(ISettingsManagerEx* manager, const wchar_t* name, DWORD& count, DWORD flags);

// GetSettings or CreateSettings, with success that always comes with a key.
LibResult GetSettingsKey(ISettingsSource* manager, const wchar_t* path, CRefPtr<ISettings>& key);
LibResult CreateSettingsKey(ISettingsSource* manager, const wchar_t* path, CRefPtr<ISettings>& key);

} // namespace vaq
