// The update client, DvnClient.dll, which fetches and installs the updates; and the two sinks it calls back.
#pragma once

#include "sdk/VAQUpdateIds.h"
#include "sdk/qxCollections.h"

namespace vaq {

inline constexpr GUID CLSID_UpdateClient = "{214F6FD1-55C8-4A6D-850E-6F01B7F4F6FC}"_guid;
inline constexpr GUID IID_IUpdateClient = "{7FB5BF19-7839-4BB9-9986-7ADE99D06228}"_guid;
inline constexpr GUID IID_IComponentSync = "{EF8A0D18-2832-4946-BBE5-7553520D9A11}"_guid;
inline constexpr GUID IID_IUpdateEventSink = "{9838697D-8A7B-4AE0-841E-37BBAA932D0B}"_guid;
inline constexpr GUID IID_IUpdateCallbackSink = "{5E4A036D-D18A-4515-A861-C87D39B6CB01}"_guid;

struct IUpdateEventSink : IBase
{
    static constexpr GUID Ids[] = {IID_IUpdateEventSink};

    virtual HRESULT OnEvent(DWORD eventId, IKeyValueCollection* data) = 0;
    virtual HRESULT OnEventReserved() = 0;
};

// The update client finds it on the object under CallbackRegKey::Handler.
struct IUpdateCallbackSink : IBase
{
    static constexpr GUID Ids[] = {IID_IUpdateCallbackSink};

    virtual HRESULT OnCallback(DWORD callbackId, IKeyValueCollection* data, DWORD flags) = 0;
};

struct IUpdateSession : IBase
{
    virtual HRESULT SetCallerName(const wchar_t* name) = 0;
    // Calls the sinks on the caller's thread, and leaves its results in the bag.
    virtual HRESULT Run(IKeyValueCollection* bag) = 0;
    RESERVED_SLOTS(5, 6)
    // Makes Run return. It may come from another thread.
    virtual HRESULT Abort() = 0;
    virtual HRESULT SetEventSink(IUpdateEventSink* sink) = 0;
};

struct IUpdateClient : IBase
{
    static constexpr GUID Ids[] = {IID_IUpdateClient};

    virtual HRESULT CreateSession(IKeyValueCollection* bag, IUpdateSession** session) = 0;
};

struct IComponentSync : IBase
{
    static constexpr GUID Ids[] = {IID_IComponentSync};

    RESERVED_SLOTS(3, 4, 5)
    virtual HRESULT Sync(DWORD syncValue, const wchar_t* componentId, DWORD code) = 0;
};

// The keys of the session bag.
namespace SessionKey {
enum : size_t
{
    // From the engine.
    Connection = 102, // Keyed by ConnectionKey.
    ItemNames = 103,
    Callbacks = 104, // A list of collections keyed by CallbackRegKey.
    Background = 107,
    SubscriberChannel = 121,
    Flag122 = 122,

    // From the update client.
    UpdatedItems = 203, // A list of collections keyed by UpdatePropertyId.
    List204 = 204,
    Flag207 = 207,
    Flag208 = 208,
    Flag209 = 209,
    Flag210 = 210,
    Flag212 = 212,
    Flag214 = 214,
};
} // namespace SessionKey

namespace ConnectionKey {
enum : size_t
{
    ProxyServer = 106,
    ProxyPort = 108,
    ProxyUser = 109,
    ProxyPassword = 110,
    Host0Name = 116,
    Host0Protocol = 117,
    Host0Path = 118,
    Host0Port = 119,
    ProxyScript = 135,
    ProxyAutoDetect = 136,
    Host1Name = 137,
    Host1Protocol = 138,
    Host1Path = 139,
    Host1Port = 140,
};
} // namespace ConnectionKey

namespace CallbackRegKey {
enum : size_t
{
    HandlerId = 0,
    Value4 = 4,
    Handler = 11,
};
} // namespace CallbackRegKey

namespace EventDataKey {
enum : size_t
{
    Result = 100,
    Url = 107,
    Count = 109,
    TotalBytes = 111,
    FilePath = 112,
    SecondCount = 116,
    ComponentId = 119,
    Bytes = 129,
    FileType = 130,
    ThirdCount = 131,
};
} // namespace EventDataKey

// The keys of a callback's data.
namespace CallbackKey {
enum : size_t
{
    ComponentList = 120,
    SyncObject = 125,
    SyncValue = 126,
    ContentInfo = 128,  // A collection with the content's name at key 1.
    ResultObject = 901, // Keyed by CallbackDataKey.
};
} // namespace CallbackKey

// The outcome of one package. Its texts are string objects.
namespace CallbackDataKey {
enum : size_t
{
    ContentType = 0,
    ContentHandler = 1,
    ReturnStatus = 2,
    Details = 3, // Present with ReturnStatus_Deployed.
    ReturnErrorId = 4,
    ReturnErrorParam = 5,
    ReturnErrorString = 6,
    UpdateEntryId = 7,
};
} // namespace CallbackDataKey

inline constexpr DWORD ReturnStatus_Deployed = 3;
inline constexpr DWORD ReturnStatus_FirstFinal = 4;
inline constexpr DWORD ReturnStatus_LastFinal = 8;

} // namespace vaq
