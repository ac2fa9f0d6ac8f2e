#pragma once

#include <cstddef>

namespace vaq {

// What a report tells. Every text is a string object. A version, a program database or a vendor module that was not
// found leaves its keys unset. These numbers are stored in files.
namespace ErrorInstanceKey {
enum : size_t
{
    Reserved = 0,
    ReportTime = 1, // In UTC, as all times are.
    InstanceId = 2, // Names the store file.
    BucketId = 3,   // Names the folder. The same place in the same build always has the same one.
    ProductName = 4,
    ProductVersion = 5,
    ProcessId = 6,
    ThreadId = 7,
    HostName = 8, // The host is the process's executable.
    HostVersion = 9,
    HostLinkTime = 10,
    CallerModuleName = 11, // The module that holds the report's code address.
    CallerModuleVersion = 12,
    CallerModuleLinkTime = 13,
    CallerOffset = 14,
    StackHash = 15,
    Message = 16,
    CallerValue1 = 17,
    CallerValue2 = 18,
    CallerValue3 = 19,
    VendorModuleName = 21, // The first of Quorvane's modules on the stack.
    VendorModuleVersion = 22,
    VendorModuleLinkTime = 23,
    VendorModuleOffset = 24,
    IsVendorHost = 25,
    HostPath = 26,
    CallerModulePath = 27,
    VendorModulePath = 28,
    CallerModulePdbGuid = 29,
    VendorModulePdbGuid = 30,
    SampleRate = 31,
    CallerTag = 32,
    SessionId = 33,
};
} // namespace ErrorInstanceKey

// An entry of a report's extra data; also the name and the description of an attachment.
namespace NameValueKey {
enum : size_t
{
    Name = 0,
    Value = 1,
};
} // namespace NameValueKey

} // namespace vaq
