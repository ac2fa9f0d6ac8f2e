// The components of the suite that consume updated content, and how each is told of it.
//
// `details` is what the update client or the deployment companion said about the content. It may be null.
#pragma once

#include "sdk/qxBase.h"

namespace vaq {

// Component ids. They travel, and are compared, as text.
inline constexpr wchar_t COMPONENT_MalwareDefs[] = L"{E0DB45BF-2262-4943-AD03-498FD2BA459C}";
inline constexpr wchar_t COMPONENT_MalwareDefs2[] = L"{1D11F19B-EC95-44C1-B408-11F662DED4C9}";
inline constexpr wchar_t COMPONENT_CompactMalwareDefs[] = L"{60F4D7B0-2BBA-415C-92EF-F1C054DF3F72}";
inline constexpr wchar_t COMPONENT_CompactMalwareDefs2[] = L"{35DFF3B0-DE23-4631-9240-1FFC8AB6FECE}";
inline constexpr wchar_t COMPONENT_IncrementalDefs[] = L"{69B1333A-085C-487A-93C8-6F249D12155F}";
inline constexpr wchar_t COMPONENT_CommunityDefs[] = L"{38E61381-F28E-4019-BA2D-06A1E4FFBF8D}";
inline constexpr wchar_t COMPONENT_NetworkRuleDefs[] = L"{4044CD8D-4032-46A5-8919-E22D7A31994C}";
inline constexpr wchar_t COMPONENT_IntrusionDefs[] = L"{A17E5C8E-5A2E-4F22-B7C0-F95EC6E338DD}";
inline constexpr wchar_t COMPONENT_IntrusionDefs2[] = L"{61CD0060-2D57-4E09-91D9-DE847A3238DC}";
inline constexpr wchar_t COMPONENT_IntrusionDefs3[] = L"{7B1E8D37-D20F-4AE8-8A08-A4E602400990}";
inline constexpr wchar_t COMPONENT_IntrusionDefs4[] = L"{74A70B10-D615-4F49-9047-EE057A5ADCC2}";
inline constexpr wchar_t COMPONENT_SpamDefs[] = L"{9760F3C8-9BD7-4045-9042-0E2900C27E53}";
inline constexpr wchar_t COMPONENT_ReputationAllowList[] = L"{354C57B2-1741-474E-BF7B-6CD24A08160A}";
inline constexpr wchar_t COMPONENT_ReputationRevocations[] = L"{9FD69428-6086-4CD4-AC94-A3CE4BE90301}";
inline constexpr wchar_t COMPONENT_ReputationSettings[] = L"{03978280-D440-491B-9DF9-33B6839F7D66}";
inline constexpr wchar_t COMPONENT_BehaviorDefs[] = L"{E4BA2325-50DF-4247-A8BD-5B7CBF16821A}";
inline constexpr wchar_t COMPONENT_BehaviorDefs2[] = L"{6220B7A3-0C21-4C97-A600-0D69FB62C41C}";
inline constexpr wchar_t COMPONENT_AccountServiceConfig[] = L"{6B23AC62-A030-4EA6-B13A-9FDD195FF9EC}";
inline constexpr wchar_t COMPONENT_RealtimeScanConfig[] = L"{F93BF8EF-76B3-4D79-B46A-DC4453AA6D0E}";
inline constexpr wchar_t COMPONENT_ThreatFeedDefs[] = L"{F4F64DC4-A61E-44A4-A0CB-95C03227417B}";
inline constexpr wchar_t COMPONENT_RuntimeDefs[] = L"{0D6BF9AD-DDD6-4BD9-9095-727CF971728F}";
inline constexpr wchar_t COMPONENT_StandardDefs[] = L"{22FC9175-8639-46BF-89B2-7B7C2E09AB55}";
inline constexpr wchar_t COMPONENT_StandardDefs2[] = L"{16F52089-CA9D-4C89-A4B7-53C1C0B8D4CA}";
inline constexpr wchar_t COMPONENT_CompactModel_Static[] = L"{755BD21C-80B1-46AB-AB90-691903E4D5DC}";

// AVBridge.dll

inline constexpr GUID CLSID_AntivirusNotify = "{4C635D7B-9E26-4A0B-9BC2-183DDF219FC2}"_guid;
inline constexpr GUID IID_IAntivirusNotify = "{E7A5F448-764C-41B4-8A55-E4DAE1F0C4BC}"_guid;

struct IAntivirusNotify : IBase
{
    static constexpr GUID Ids[] = {IID_IAntivirusNotify};

    virtual HRESULT OnIncrementalDefs(IBase* details) = 0;
    virtual HRESULT OnMalwareDefs(IBase* details) = 0;
};

// NEVODVN.dll

inline constexpr GUID CLSID_CommunityNotify = "{90710871-1830-47FE-91CE-7B698CA058B5}"_guid;
inline constexpr GUID IID_ICommunityNotify = "{692273C9-59D7-40BB-B202-C5CB313D2EC4}"_guid;

struct ICommunityNotify : IBase
{
    static constexpr GUID Ids[] = {IID_ICommunityNotify};

    virtual HRESULT OnCommunityDefs(IBase* details) = 0;
};

// FWPrep.dll

inline constexpr GUID CLSID_FirewallNotify = "{4C7B8E16-7FD9-419B-95C1-712F12D73C3D}"_guid;

struct IFirewallNotify : IBase
{
    static constexpr GUID Ids[] = {CLSID_FirewallNotify};

    RESERVED_SLOTS(3)
    virtual HRESULT OnNetworkRuleDefs() = 0;
};

// asAide.dll

inline constexpr GUID CLSID_AntispamNotify = "{BF749E07-75CD-499A-980B-2C60476386E8}"_guid;
inline constexpr GUID IID_IAntispamNotify = "{D445224D-FAAE-418F-B6EA-6E413B22205B}"_guid;

struct IAntispamNotify : IBase
{
    static constexpr GUID Ids[] = {IID_IAntispamNotify};

    virtual HRESULT OnSpamDefs() = 0;
};

// qxsubeng.dll

inline constexpr GUID CLSID_AccountServiceNotify = "{5B010D37-E441-4B5D-9249-3FA29FE735A1}"_guid;
inline constexpr GUID IID_IAccountServiceNotify = "{3C7F1D9D-A97A-480B-9F72-8D2B777CD315}"_guid;

struct IAccountServiceNotify : IBase
{
    static constexpr GUID Ids[] = {IID_IAccountServiceNotify};

    virtual HRESULT OnConfiguration(DWORD* status, ULONG_PTR reserved, IBase* details, IBase** reply) = 0;
};

// VornDCD.dll, which takes all content that has no component of its own above.

inline constexpr GUID CLSID_DefinitionsManager = "{7F07DC54-1BA2-4D38-964D-B168547C8B6A}"_guid;

struct IDefinitionsManager : IBase
{
    static constexpr GUID Ids[] = {CLSID_DefinitionsManager};

    virtual bool SetClientName(const wchar_t* clientName) = 0;
    RESERVED_SLOTS(4, 5, 6, 7, 8, 9)
    RESERVED_SLOTS(10, 11, 12, 13, 14, 15, 16, 17, 18, 19)
    RESERVED_SLOTS(20, 21)
    virtual bool GetCurrentContent(wchar_t* buffer, DWORD bufferBytes) = 0;
    RESERVED_SLOTS(23, 24, 25, 26, 27, 28, 29)
    RESERVED_SLOTS(30, 31, 32, 33, 34, 35, 36, 37, 38, 39)
    RESERVED_SLOTS(40, 41, 42, 43, 44, 45)
    virtual bool IsManaged(const wchar_t* content, bool* managed) = 0;
    RESERVED_SLOTS(47, 48, 49, 50, 51, 52)
    virtual bool SelectContent(const wchar_t* contentName) = 0;
    RESERVED_SLOTS(54, 55, 56, 57, 58, 59)
    RESERVED_SLOTS(60, 61, 62, 63, 64, 65, 66, 67, 68, 69)
    RESERVED_SLOTS(70, 71, 72, 73, 74, 75, 76, 77, 78, 79)
    RESERVED_SLOTS(80, 81, 82, 83, 84, 85, 86, 87, 88, 89)
    RESERVED_SLOTS(90, 91, 92, 93)
    virtual bool OnContentUpdated(DWORD* status, DWORD* result, bool flag, IBase* details, IBase** reply) = 0;
};

} // namespace vaq
