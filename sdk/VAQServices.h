// The services of the suite that the engine calls around a session.
#pragma once

#include "sdk/qxCollections.h"

namespace vaq {

// The feature service: named bundles of switches and values.

inline constexpr GUID CLSID_FeatureService = "{CC11F548-EE31-4E91-AFA5-A64C0C66A45B}"_guid;
inline constexpr GUID IID_IFeatureRevision = "{89DC46DD-1923-409B-9B31-AB8E672C808F}"_guid;
inline constexpr GUID FEATUREID_UpdateManager = "{8B674411-BAD7-4E4E-B429-CB3B244456D9}"_guid;
inline constexpr GUID FEATUREID_Connection = "{4A7B75CF-3A80-4D42-AE89-5D8C11C0DA01}"_guid;

// A feature's items are the values of a collection. Its texts are string objects.
using IFeatureData = IValueCollection;

namespace FeaturePropertyKey {
enum : size_t
{
    Id = 0,
    Name = 1,
    Revision = 5,
};
} // namespace FeaturePropertyKey

struct IFeature : IBase
{
    virtual HRESULT GetProperties(IKeyValueCollection** properties) = 0;
    virtual HRESULT GetDataObjectA(IFeatureData** data) = 0;
    virtual HRESULT GetDataObjectB(IFeatureData** data) = 0;
};

// Asked of a feature.
struct IFeatureRevision : IBase
{
    static constexpr GUID Ids[] = {IID_IFeatureRevision};

    // Key 0 of the answer holds the feature's properties as they are now.
    virtual HRESULT GetCurrent(IKeyValueCollection** current) = 0;
};

struct IFeatureService : IBase
{
    static constexpr GUID Ids[] = {CLSID_FeatureService};

    virtual HRESULT GetFeature(const GUID& featureId, IFeature** feature) = 0;
};

// The ping submitter.

inline constexpr GUID CLSID_PingSubmitter = "{E013490D-9DC4-4CDC-9CF3-567E648C48DB}"_guid;
inline constexpr GUID IID_IPingSubmitter = "{6107D323-2192-4F5D-85E1-CF85F39C72D2}"_guid;

inline constexpr DWORD PING_ItemResult = 8900;
inline constexpr DWORD PING_Session = 8901;
inline constexpr DWORD PING_LowBandwidthSwitch = 22300;

struct IPingSubmitter : IBase
{
    static constexpr GUID Ids[] = {IID_IPingSubmitter};

    virtual HRESULT Submit(DWORD pingId, DWORD subId, bool, bool, DWORD count, const wchar_t** names,
                           const wchar_t** values) = 0;
};

// The service flag: one yes or no, which the session result passes on.

inline constexpr GUID CLSID_ServiceFlag = "{3D42E655-1755-48E5-A2DF-5EADB0C957E5}"_guid;
inline constexpr GUID IID_IServiceFlag = "{1516603C-7408-42A0-AE1C-27862AEF01D1}"_guid;

struct IServiceFlag : IBase
{
    static constexpr GUID Ids[] = {IID_IServiceFlag};

    virtual HRESULT GetFlag(bool* flag) = 0;
};

// Signals between processes, qxIPC.dll.

inline constexpr GUID OBJID_IpcChannelFactory = "{520069D2-0AB2-4671-B016-85F427E3E9D7}"_guid;
inline constexpr GUID GUID_UpdatesInstalledMessage = "{AC39C981-F113-44F4-9416-B23DE5A78724}"_guid;

struct IIpcChannel : IBase
{
    virtual HRESULT Send(const GUID& message, ULONG_PTR first, ULONG_PTR second) = 0;
};

struct IIpcChannelFactory : IBase
{
    static constexpr GUID Ids[] = {OBJID_IpcChannelFactory};

    RESERVED_SLOTS(3, 4)
    virtual HRESULT OpenChannel(const wchar_t* name, IIpcChannel** channel) = 0;
};

// The global event manager, qxGEvt.dll.

inline constexpr GUID CLSID_GlobalEventManager = "{448109E4-B95E-489C-8806-F17DF424ABF7}"_guid;
inline constexpr GUID IID_IGlobalEventManager = "{A273A232-67CB-43C1-80A7-D872CF8B57B7}"_guid;
inline constexpr GUID EVENTTYPE_SessionResult = "{E4556663-4152-4AC0-8EED-CE1FA30B8D49}"_guid;

struct IGlobalEventProvider : IBase
{
    virtual HRESULT CreateEvent(IBase** event, const GUID* eventType, DWORD flags, IBase* payload) = 0;
    virtual HRESULT SubmitEvent(IBase* event, DWORD timeoutMs, bool) = 0;
};

struct IGlobalEventManager : IBase
{
    static constexpr GUID Ids[] = {IID_IGlobalEventManager};

    virtual HRESULT IsActive(bool* active) = 0;
    virtual HRESULT CreateProvider(IGlobalEventProvider** provider) = 0;
};

// The job manager, qxJobMgr.dll.

inline constexpr GUID CLSID_JobManager = "{6575BAC7-299D-4815-B773-8B1B22A9212D}"_guid;
inline constexpr GUID IID_IRebootPromptScheduler = "{AEBF0D31-6233-41F5-8194-9C564581826A}"_guid;

struct IRebootPromptScheduler : IBase
{
    static constexpr GUID Ids[] = {IID_IRebootPromptScheduler};

    RESERVED_SLOTS(3, 4, 5, 6, 7, 8, 9)
    RESERVED_SLOTS(10, 11, 12, 13, 14, 15, 16, 17, 18)
    virtual HRESULT Schedule(DWORD unitCode, DWORD delay, DWORD mode) = 0;
};

struct IJobManager : IBase
{
    static constexpr GUID Ids[] = {CLSID_JobManager};

    RESERVED_SLOTS(3, 4)
    virtual HRESULT GetInterface(const GUID& interfaceId, void** object) = 0;
};

} // namespace vaq
