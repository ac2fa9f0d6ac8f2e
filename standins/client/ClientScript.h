// What the stand-in update client plays in place of a real session. The program provides it on the stage as
// "DvnClient.Script(<the session's first item name>)"; without one, the session only starts and succeeds.
#pragma once

#include "sdk/qxCollections.h"

#include <span>

namespace vaq::standin {

// A point at which the run waits until it is resumed or aborted.
struct HoldEvents
{
    HANDLE reached = nullptr;
    HANDLE resumed = nullptr;
};

struct ClientStep
{
    enum class Kind
    {
        Event,    // Sends `id` and `data` to the event sink.
        Callback, // The same to the callback sink.
        Results,  // Copies the objects and bools of `data` into the bag.
        Hold,
        Finish, // Ends the run with `id` as its result.
    };

    Kind kind;
    DWORD id = 0;
    CRefPtr<IKeyValueCollection> data = nullptr;
    HoldEvents hold = {};
};

struct IClientScript : IBase
{
    static constexpr GUID Ids[] = {"{5D0C3E71-2A94-4F68-B1D7-83E6A40C92F5}"_guid};

    virtual std::span<const ClientStep> GetSteps() = 0;
};

} // namespace vaq::standin
