#pragma once

#include "engine/postupdate/VAQCallbackDataHandler.h"
#include "engine/postupdate/VAQResultRecord.h"

namespace vaq {

// Everything that is known about one processed item.
struct ResultPingData
{
    UpdateResultRecord record;
    CallbackRecord callback; // Valid only for a final outcome.
    CStringW CounterMoniker;
    bool NagDelayOverridePresent = false;
    DWORD NagDelayOverride = 5;
    DWORD ErrorCount = 0;
    DWORD SampleRate = 1;
    CStringW Channel;
};

// Sends about one ping in SampleRate. False only when a ping was due and was not submitted.
bool SendSampledResultPing(const ResultPingData& data);

// For an item that failed, it also makes an error report with the update client's log.
bool SendResultPing(const ResultPingData& data);

} // namespace vaq
