// What a host needs to run update sessions. docs/hosting.md tells the story.
#pragma once

#include "sdk/qxCollections.h"

namespace vaq {

inline constexpr GUID OBJID_Worker = "{2298933A-511E-4B70-9D0A-CA95E4D72A64}"_guid;
inline constexpr GUID IID_IWorker = "{3337777B-3DC7-4654-8510-9B7F8E6D2686}"_guid;
inline constexpr GUID IID_IWorker2 = "{4A14461C-5877-471D-A67F-EB761E705F0D}"_guid;

// The client ids of the two host programs that the engine knows.
inline constexpr GUID GUID_ClientKind0 = "{1B18C496-063A-4883-B9F5-B4F17E5EAA11}"_guid;
inline constexpr GUID GUID_ClientKind1 = "{8B835247-20AA-4BE3-83DB-DCD0F03FE4A2}"_guid;

// The keys of the host's option list.
namespace OptionKey {
enum : size_t
{
    LastItemName = 999,  // Keys up to this one hold string objects: the items to update.
    Priority = 1000,     // A session displaces a running one of strictly lower priority. 40 by default.
    Background = 1001,   // 1 runs the session below normal thread priority.
    RebootPrompt = 1002, // Anything but 1 turns reboot handling off.
};
} // namespace OptionKey

// Implemented by the host.
struct IWorkerOptions : IBase
{
    virtual bool GetClientId(GUID* clientId) = 0;
    RESERVED_SLOTS(4, 5, 6, 7, 8, 9, 10)
    virtual bool GetOptionList(IKeyValueCollection** options) = 0;
};

enum class SessionStatus : DWORD
{
    Started = 1,
    Failed = 3,
    Succeeded = 4,
    Aborted = 5,
};

// Implemented by the host, and called on the session's thread; a notification may also come on a thread that aborts
// the update client, such as that of a session that displaces this one. After Started comes exactly one final report:
// another status, or OnSkipped.
struct IWorkerClient : IBase
{
    virtual HRESULT GetOptions(IWorkerOptions** options) = 0;
    virtual void OnStatus(SessionStatus status, HRESULT result) = 0;
    virtual HRESULT Notify(const GUID& notificationId, IKeyValueCollection* data, DWORD reserved) = 0;
    RESERVED_SLOTS(6, 7, 8)
    virtual void OnSkipped(DWORD reserved, DWORD reason) = 0;
};

// The bools of IWorker::SetOptionsAndStart.
namespace StartOptionKey {
enum : size_t
{
    Tag = 0x90000000,
    Interactive = 0x90000004,
};
} // namespace StartOptionKey

inline constexpr GUID DATAID_Status = "{50AE5322-5F36-4C8B-84F2-FB46CDBDD7CA}"_guid;
inline constexpr GUID DATAID_StartOptions = "{46E28D8D-36B6-4A61-BE22-8FF9E71144C3}"_guid;

// Runs one session at a time, on a thread of its own. It may be called and released from any thread at any moment.
struct IWorker : IBase
{
    static constexpr GUID Ids[] = {IID_IWorker, IID_IWorker2};

    virtual HRESULT Initialize(IWorkerClient* client) = 0;
    // Aborts, waits for the session's thread and lets go of the client. A session that waits for another to start or
    // to leave gives up that wait when it is aborted. Called from within a call of this worker to its client, on
    // whatever thread, Stop does not wait: the client is let go as the session's thread ends, or at once if it has.
    virtual HRESULT Stop() = 0;
    virtual HRESULT Start() = 0;
    virtual HRESULT Abort(DWORD reserved) = 0;
    virtual HRESULT Reserved7() = 0;
    virtual HRESULT Reserved8() = 0;
    virtual HRESULT GetData(const GUID& dataId, DWORD reserved, IKeyValueCollection** data) = 0;
    virtual HRESULT SetOptionsAndStart(IKeyValueCollection* startOptions) = 0;
};

// The notifications, in the order of a session. Their data has the keys 1, 2, 3 ... as listed.

inline constexpr GUID GUID_NotifySessionStart = "{C253F5FD-92C5-49B4-B57D-BE021AB41219}"_guid;
inline constexpr GUID GUID_NotifyCheckStarted = "{C6D22772-B5AF-4D5D-A1A9-1402671E7A3D}"_guid;
// The check's result.
inline constexpr GUID GUID_NotifyCheckFinished = "{E36E7A5A-6FFF-4A43-A063-E9DA192C9757}"_guid;
// Updates to download.
inline constexpr GUID GUID_NotifyDownloadStarted = "{DF3FDBEA-FC13-4527-986B-0C7D9DB7116F}"_guid;
// Bytes expected, bytes received.
inline constexpr GUID GUID_NotifyDownloadProgress = "{2E82984B-EEF1-4592-AA0D-5573605C8EF1}"_guid;
// Whether the two byte counts differ, updates to download, updates downloaded.
inline constexpr GUID GUID_NotifyDownloadFinished = "{A6440AE7-DBAA-4E19-8323-932B35B80596}"_guid;
// Updates to process.
inline constexpr GUID GUID_NotifyProcessingStarted = "{E6BDAEE8-C15C-4171-920F-E940D4AB96B0}"_guid;
// Updates to process, the number of this one.
inline constexpr GUID GUID_NotifyUpdateStarted = "{E81750D7-24AC-420B-B5E3-3896F5C7C8ED}"_guid;
// Whether the third count is above 0, updates to process, the update client's three counts.
inline constexpr GUID GUID_NotifyProcessingFinished = "{06F34DAC-420D-4FA1-88E5-BEDC77D5A084}"_guid;
// The session result, keyed by SessionResultKey; or no data when it could not be built.
inline constexpr GUID GUID_NotifySessionEnd = "{12F70E4A-4BBE-4464-BC54-4C46CEBD32EF}"_guid;

inline constexpr HRESULT E_UPDATE_HOSTSELECTION = 0xA1000002;
inline constexpr HRESULT E_UPDATE_DISKSPACE = 0xA1000007;

enum class ClientState : LONG
{
    Idle = 1,
    Busy = 2,
};

enum class ClientPhase : LONG
{
    None = 1,
    Checking = 2,
    Downloading = 4,
    Processing = 8,
};

// The keys of DATAID_Status. The result of a phase is E_PENDING until it is known.
namespace StatusKey {
enum : size_t
{
    State = 1,
    Phase = 2,
    CheckResult = 200,
    DownloadResult = 201,
    ProcessResult = 202,

    // Once the check's result is known.
    DownloadCount = 100,
    BytesExpected = 101,
    BytesReceived = 102,

    // Once the download's result is known.
    DownloadedCount = 203,
    ProcessCount = 103,
    UpdateIndex = 104,

    // Once the processing's result is known.
    ProcessValue1 = 204,
    ProcessValue2 = 205,
    ProcessValue3 = 206,
};
} // namespace StatusKey

} // namespace vaq
