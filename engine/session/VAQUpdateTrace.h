// Traces of what the update client reports. Below the information level they read nothing.
#pragma once

#include "platform/qxTrace.h"
#include "sdk/qxCollections.h"

namespace vaq {

void TraceEventAndData(DWORD eventId, IKeyValueCollection* data);

// For an event or a callback.
inline void TraceUpdateEvent(DWORD eventId, IKeyValueCollection* data)
{
    if (Trace::IsEnabled(Trace::Level::Information)) [[unlikely]] {
        TraceEventAndData(eventId, data);
    }
}

// Every property of every updated item in the bag.
void TraceSessionUpdates(IKeyValueCollection* bag);

} // namespace vaq
