#pragma once

#include "sdk/VAQServices.h"

namespace vaq {

// The time unit of an item's own nag delay. The rules may also name 24 and 1.
inline constexpr DWORD kOverrideTimeUnit = 60;

// Notes that a reboot is awaited, and asks the job manager to prompt the user after the delay. A failure to reach the
// job manager comes back as the LibResult it is.
HRESULT ScheduleRebootPrompt(DWORD delay, DWORD timeUnit);

HRESULT ScheduleRebootJob(IRebootPromptScheduler* scheduler, DWORD delay, DWORD timeUnit, DWORD mode);

} // namespace vaq
