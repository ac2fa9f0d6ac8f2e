#include "engine/postupdate/VAQRebootPrompt.h"

#include "engine/include/VAQGlobals.h"
#include "engine/include/VAQLoaders.h"
#include "foundation/system/qxPathExpansion.h"

#include <algorithm>

namespace vaq {
namespace {

// The job manager knows a time unit by its position here.
constexpr DWORD kTimeUnits[] = {kOverrideTimeUnit, 24, 1};

constexpr DWORD kFirstPrompt = 0;
constexpr DWORD kRepeatedPrompt = 2;

} // namespace

HRESULT ScheduleRebootPrompt(DWORD delay, DWORD timeUnit)
{
    const bool wasAwaiting = IsAwaitingReboot();
    TRACE_UNLESS(wasAwaiting || SetAwaitingReboot());

    CRefPtr<IJobManager> jobs;
    const LibResult created = CreateObjectInDll(GetLibraryRootDirectory, L"qxJobMgr.dll", CLSID_JobManager, jobs);
    RETURN_UNLESS(SUCCEEDED(created) && jobs, created);

    CRefPtr<IRebootPromptScheduler> scheduler;
    const HRESULT hr = jobs->GetInterface(IID_IRebootPromptScheduler, scheduler.PutVoid());
    RETURN_UNLESS(SUCCEEDED(hr) && scheduler, hr);
    return ScheduleRebootJob(scheduler, delay, timeUnit, wasAwaiting ? kRepeatedPrompt : kFirstPrompt);
}

HRESULT ScheduleRebootJob(IRebootPromptScheduler* scheduler, DWORD delay, DWORD timeUnit, DWORD mode)
{
    const DWORD* unit = std::ranges::find(kTimeUnits, timeUnit);
    RETURN_UNLESS(scheduler && unit != std::end(kTimeUnits), E_UNEXPECTED);
    const HRESULT hr = scheduler->Schedule(static_cast<DWORD>(unit - kTimeUnits), delay, mode);
    TRACE_IF_FAILED(hr);
    return hr;
}

} // namespace vaq
