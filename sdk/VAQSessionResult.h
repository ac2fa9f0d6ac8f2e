// What a finished session leaves: its result for the host, and a summary for the rest of the suite.
#pragma once

#include "platform/qxWindows.h"

namespace vaq {

namespace SessionResultKey {
enum : size_t
{
    Result = 1, // The session's HRESULT.
    Items = 2,  // A list of collections keyed by ResultRecordKey.
    Flag3 = 3,
    Flag4 = 4, // The service flag, for a host of caller kind 1.
    Flag5 = 5,
    Flag6 = 6,
    Flag7 = 7,
    Flag8 = 8,
    Flag10 = 10,
    Flag11 = 11,
    CheckValue = 12,
    CallerKind = 16, // 1 or 0 for the two known hosts, -1 for any other.
};
} // namespace SessionResultKey

// The values of ResultRecordKey::UpdateStatus.
namespace UpdateCategory {
enum : DWORD
{
    Succeeded = 0,
    Failed = 1,
    NotApplied = 2,
};
} // namespace UpdateCategory

namespace ResultRecordKey {
enum : size_t
{
    ItemDescription = 1,
    InstallResultCode = 2,
    Criticality = 3,
    RebootRequired = 4,
    Product = 5,
    Version = 6,
    Language = 7,
    SequenceName = 8,
    SequenceNum = 9,
    FileName = 10,
    FileSize = 11,
    UpdateStatus = 12,
    UpdateSubStatus = 13,
    EntryId = 14,

    // These six only when the update client reported a final outcome for the item's package.
    ContentType = 15,
    ContentHandler = 16,
    ReturnStatus = 17,
    ReturnErrorId = 18,
    ReturnErrorParam = 19,
    ReturnErrorString = 20,

    ItemName = 21,
    Moniker = 22,
};
} // namespace ResultRecordKey

// The payload of the global event that follows a session which failed or updated items.
namespace GlobalEventKey {
enum : size_t
{
    CallerKind = 0,
    SucceededCount = 1,
    Outcome = 2,
    Items = 3, // A list of collections keyed by GlobalEventItemKey.
};
} // namespace GlobalEventKey

namespace GlobalEventItemKey {
enum : size_t
{
    DisplayName = 0,
    RebootRequired = 1,
    Succeeded = 2,
    FileSize = 3,
};
} // namespace GlobalEventItemKey

} // namespace vaq
