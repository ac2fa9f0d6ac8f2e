// The names of the update client's numbers, for traces.
#pragma once

#include "sdk/VAQUpdateIds.h"

#include <algorithm>
#include <span>

namespace vaq {

struct NamedId
{
    const wchar_t* name;
    DWORD id;
};

inline const wchar_t* NameOf(DWORD id, std::span<const NamedId> table)
{
    const auto row = std::ranges::find(table, id, &NamedId::id);
    return row != table.end() ? row->name : L"<unk>";
}

#define NAME(id) {L"" #id, id}

inline constexpr NamedId EventNameTable[] = {
    NAME(EventPreConnect),
    NAME(EventConnected),
    NAME(EventConnectionError),
    NAME(EventDisconnect),
    NAME(EventTryingHost),
    NAME(EventHostSelected),
    NAME(EventHostSelectionError),
    NAME(EventDownloadBatchStart),
    NAME(EventDownloadFileStart),
    NAME(EventDownloadFileError),
    NAME(EventDownloadFileResuming),
    NAME(EventDownloadFileNotModified),
    NAME(EventDownloadFileProgress),
    NAME(EventDownloadFileFinish),
    NAME(EventDownloadBatchFinish),
    NAME(EventDecompressFileStart),
    NAME(EventDecompressFileError),
    NAME(EventUnzipFileProgress),
    NAME(EventDecompressFileFinish),
    NAME(EventUpdateProcessingStart),
    NAME(EventUpdateStart),
    NAME(EventUpdateError),
    NAME(EventUpdateSkipped),
    NAME(EventUpdateFinish),
    NAME(EventUpdateProcessingFinish),
    NAME(EventScriptExecutableInProgress),
    NAME(EventSecurityPackageTrusted),
    NAME(EventSecurityPackageExpired),
    NAME(EventSecurityPackageNotTrusted),
    NAME(EventSecuritySignatureMatched),
    NAME(EventSecuritySignatureError),
    NAME(EventSecurityGeneralError),
    NAME(EventTriFileDownloadStart),
    NAME(EventTriFileDownloadEnd),
    NAME(EventUpdateDownloadStart),
    NAME(EventUpdateDownloadEnd),
    NAME(EventSummaryUpdateInstalled),
    NAME(EventSummaryUpdateFailed),
    NAME(EventSummaryDaventaSession),
    NAME(EventUpdateAvailable),
    NAME(EventSessionStart),
    NAME(EventSessionEnd),
    NAME(EventQuickCheckStart),
    NAME(EventQuickCheckEnd),
    NAME(EventCheckForAvailableStart),
    NAME(EventCheckForAvailableEnd),
    NAME(EventDiskSpaceError),
    NAME(EventProxyNameError),
    NAME(EventHostNameError),
    NAME(EventProxyConnectError),
    NAME(EventHostConnectError),
    NAME(EventHostInvalidResponseError),
    NAME(EventComponentSync),
    NAME(EventPreSession),
    NAME(EventPrePackage),
    NAME(EventPostPackage),
    NAME(EventPostSession),
    NAME(EventSessionPreamble),
};

inline constexpr NamedId FileTypeNameTable[] = {
    NAME(FileTypeUnspecified),
    NAME(FileTypeFlag),
    NAME(FileTypeCatalog),
    NAME(FileTypePackage),
};

inline constexpr NamedId UpdatePropertyNameTable[] = {
    NAME(UpdtHeader),
    NAME(UpdtEntryId),
    NAME(UpdtProduct),
    NAME(UpdtVersion),
    NAME(UpdtLanguage),
    NAME(UpdtUTF8),
    NAME(UpdtExclusive),
    NAME(UpdtSequenceName),
    NAME(UpdtSequenceNum),
    NAME(UpdtFileName),
    NAME(UpdtFileSize),
    NAME(UpdtActionItem),
    NAME(UpdtTypeName),
    NAME(UpdtItemName),
    NAME(UpdtItemDescription),
    NAME(UpdtSegmentFullFileSize),
    NAME(UpdtSegmentMaxSize),
    NAME(UpdtDvnVersion),
    NAME(UpdtDependencies),
    NAME(UpdtIncremental),
    NAME(UpdtAdminCompatible),
    NAME(UpdtQDVAlertDelay),
    NAME(UpdtFullSize),
    NAME(UpdtAppName),
    NAME(UpdtAppDirSpace),
    NAME(UpdtSysDirSpace),
    NAME(UpdtTempDirSpace),
    NAME(UpdtThrottleRollout),
    NAME(UpdtThrottlePercentage),
    NAME(UpdtThrottleStart),
    NAME(UpdtThrottleSeed),
    NAME(UpdtLocalizable),
    NAME(UpdtSubscription),
    NAME(UpdtReboot),
    NAME(UpdtNewVersion),
    NAME(UpdtMoreInfo),
    NAME(UpdtDataType),
    NAME(UpdtCriticality),
    NAME(UpdtProcessTime),
    NAME(UpdtAvailableStatus),
    NAME(UpdtStatus),
    NAME(UpdtDvVersion),
    NAME(UpdtUIPriv),
    NAME(UpdtPreConditions),
    NAME(UpdtDelayed),
    NAME(UpdtInstallAttempted),
    NAME(UpdtInstallSucceeded),
    NAME(UpdtInstallResultCode),
    NAME(UpdtRebootRequired),
    NAME(UpdtDownloadStatus),
    NAME(UpdtPartOfList),
    NAME(UpdtMoniker),
    NAME(UpdtAbort),
    NAME(UpdtAbortCode),
    NAME(UpdtPriority),
    NAME(UpdtInstallSkipped),
    NAME(UpdtCustomMetaData),
    NAME(UpdtPkgInCatalog),
    NAME(UpdtCompressionTechnology),
    NAME(UpdtPlatform),
};

#undef NAME

} // namespace vaq
