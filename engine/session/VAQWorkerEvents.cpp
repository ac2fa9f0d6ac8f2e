// The event sink: keeps the session's progress and tells the host of it.

#include "engine/include/VAQErrorReport.h"
#include "engine/include/VAQGlobals.h"
#include "engine/include/VAQValues.h"
#include "engine/session/VAQUpdateTrace.h"
#include "engine/session/VAQWorker.h"
#include "foundation/values/qxKelKeyValueCollectionImpl.h"

namespace vaq {
namespace {

bool SetValue(IKeyValueCollection& data, size_t key, LONG value)
{
    return data.SetLong(key, value);
}

bool SetValue(IKeyValueCollection& data, size_t key, DWORD value)
{
    return data.SetDWord(key, value);
}

// The data of a notification: the values under the keys 1, 2, 3 ... Null when memory ran out.
template <class... Values>
CRefPtr<IKeyValueCollection> DataOf(Values... values)
{
    CRefPtr<IKeyValueCollection> data = CKeyValueCollectionImpl::Create();
    size_t key = 0;
    RETURN_UNLESS(data && (SetValue(*data, ++key, values) && ...), nullptr);
    return data;
}

void ReportCatalogFailure(IKeyValueCollection* data)
{
    const CStringW url = FindText(data, EventDataKey::Url).value_or(CStringW());
    const CStringW path = FindText(data, EventDataKey::FilePath).value_or(CStringW());
    CEngineReport report({.message = L"VAQ",
                          .site = EventDownloadFileError,
                          .code = E_FAIL,
                          .sampleRate = 1000,
                          .tag = L"{87B8A159-0406-41a1-BDCD-7E69BF66B6F7}"});
    if (!url.IsEmpty()) {
        report.Add(L"Url", url);
    }
    if (!path.IsEmpty()) {
        report.Add(L"FilePath", path);
    }
}

bool CameOverHttps(IKeyValueCollection* data)
{
    CStringW url = FindText(data, EventDataKey::Url).value_or(CStringW());
    url.MakeUpper();
    return url.Contains(L"HTTPS://");
}

} // namespace

HRESULT CWorker::OnEvent(DWORD eventId, IKeyValueCollection* data)
{
    TraceUpdateEvent(eventId, data);
    switch (eventId) {
    case EventSessionStart:
        OnSessionStart();
        break;

    case EventQuickCheckStart:
    case EventCheckForAvailableStart:
        EnterSessionPhase(WorkerSubState::Checking, GUID_NotifyCheckStarted, nullptr);
        break;
    case EventHostSelectionError:
        SetResultIfUnset(m_progress.m_checkResult, E_UPDATE_HOSTSELECTION);
        break;
    case EventDiskSpaceError:
        SetResultIfUnset(m_progress.m_checkResult, E_UPDATE_DISKSPACE);
        break;
    case EventTriFileDownloadEnd:
        StoreIfPresent(m_progress.m_updatesFound, data, EventDataKey::Count);
        break;
    case EventUpdateAvailable:
        m_updateAvailable = OnUpdateAvailable(data);
        break;
    case EventQuickCheckEnd:
        if (LockedLoad(m_progress.m_updatesFound) == 0) { // Otherwise the full check follows.
            OnCheckFinished();
        }
        break;
    case EventCheckForAvailableEnd:
        OnCheckFinished();
        break;

    case EventUpdateDownloadStart:
        EnterSessionPhase(WorkerSubState::Downloading, GUID_NotifyDownloadStarted,
                          DataOf(StoreIfPresent(m_progress.m_downloadCount, data, EventDataKey::Count)));
        break;
    case EventDownloadBatchStart:
    case EventDownloadSizeAdded:
        OnDownloadSize(data, /*isAddition=*/eventId == EventDownloadSizeAdded);
        break;
    case EventDownloadFileProgress:
        OnDownloadProgress(data);
        break;
    case EventDownloadFileError:
        OnDownloadFileError(data);
        break;
    case EventUpdateDownloadEnd:
        OnDownloadEnd(data);
        break;

    case EventUpdateProcessingStart:
        EnterSessionPhase(WorkerSubState::Processing, GUID_NotifyProcessingStarted,
                          DataOf(StoreIfPresent(m_progress.m_processCount, data, EventDataKey::Count)));
        break;
    case EventUpdateStart:
        OnUpdateStart();
        break;
    case EventUpdateProcessingFinish:
        OnProcessingFinish(data);
        break;
    }
    return S_OK;
}

HRESULT CWorker::EnterSessionPhase(WorkerSubState phase, const GUID& notificationId, IKeyValueCollection* data)
{
    const WorkerStatePair before = TransitionState(WorkerState::Running, WorkerState::Running, phase);
    return before.m_subState != phase ? NotifyCurrentClient(notificationId, data) : S_OK;
}

HRESULT CWorker::NotifyCurrentClient(const GUID& notificationId, IKeyValueCollection* data)
{
    return NotifyClient(GetClient(), notificationId, data);
}

void CWorker::OnCheckFinished()
{
    const HRESULT inEffect = SetResultIfUnset(m_progress.m_checkResult, LockedLoad(m_progress.m_checkValue) != 0);
    NotifyCurrentClient(GUID_NotifyCheckFinished, DataOf(inEffect));
}

// The check downloads files too, but only those of the download phase are counted.
void CWorker::OnDownloadSize(IKeyValueCollection* data, bool isAddition)
{
    if (GetState().m_subState != WorkerSubState::Downloading) {
        return;
    }
    if (const std::optional<DWORD> bytes = FindDWord(data, EventDataKey::TotalBytes)) {
        LockedStore(m_progress.m_bytesExpected, *bytes + (isAddition ? LockedLoad(m_progress.m_bytesExpected) : 0));
    }
}

void CWorker::OnDownloadProgress(IKeyValueCollection* data)
{
    if (GetState().m_subState != WorkerSubState::Downloading) {
        return;
    }
    const DWORD received = LockedLoad(m_progress.m_bytesReceived) + FindDWord(data, EventDataKey::Bytes).value_or(0);
    LockedStore(m_progress.m_bytesReceived, received);
    if (const auto progress = received != 0 ? DataOf(LockedLoad(m_progress.m_bytesExpected), received) : nullptr) {
        NotifyCurrentClient(GUID_NotifyDownloadProgress, progress);
    }
}

void CWorker::OnDownloadEnd(IKeyValueCollection* data)
{
    const DWORD downloaded = StoreIfPresent(m_progress.m_downloadedCount, data, EventDataKey::Count);
    const LONG mismatch = LockedLoad(m_progress.m_bytesReceived) != LockedLoad(m_progress.m_bytesExpected);
    SetResultIfUnset(m_progress.m_downloadResult, mismatch);
    NotifyCurrentClient(GUID_NotifyDownloadFinished,
                        DataOf(mismatch, LockedLoad(m_progress.m_downloadCount), downloaded));
}

void CWorker::OnDownloadFileError(IKeyValueCollection* data)
{
    const std::optional<DWORD> fileType = FindDWord(data, EventDataKey::FileType);
    if (fileType == FileTypeCatalog) {
        ReportCatalogFailure(data);
    } else if (fileType == FileTypeFlag && CameOverHttps(data)) {
        m_noHttpsFailure = false;
        m_httpsFailureCode = FindLong(data, EventDataKey::Result).value_or(kNotFound);
    }
}

void CWorker::OnUpdateStart()
{
    const DWORD index = LockedLoad(m_progress.m_updateIndex) + 1;
    LockedStore(m_progress.m_updateIndex, index);
    NotifyCurrentClient(GUID_NotifyUpdateStarted, DataOf(LockedLoad(m_progress.m_processCount), index));
}

void CWorker::OnProcessingFinish(IKeyValueCollection* data)
{
    const DWORD first = StoreIfPresent(m_progress.m_processValues[0], data, EventDataKey::Count);
    const DWORD second = StoreIfPresent(m_progress.m_processValues[1], data, EventDataKey::SecondCount);
    const DWORD third = StoreIfPresent(m_progress.m_processValues[2], data, EventDataKey::ThirdCount);
    const LONG result = third > 0;
    SetResultIfUnset(m_progress.m_processResult, result);
    NotifyCurrentClient(GUID_NotifyProcessingFinished,
                        DataOf(result, LockedLoad(m_progress.m_processCount), first, second, third));
}

// Answers the value, or 0 when the event lacks it.
DWORD CWorker::StoreIfPresent(DWORD& counter, IKeyValueCollection* data, size_t key)
{
    const std::optional<DWORD> value = FindDWord(data, key);
    if (value) {
        LockedStore(counter, *value);
    }
    return value.value_or(0);
}

// Answers the result that is now in effect.
HRESULT CWorker::SetResultIfUnset(HRESULT& result, HRESULT value)
{
    const CScopedLock lock(m_lock);
    if (result == E_PENDING) {
        result = value;
    }
    return result;
}

// The session's thread is the counters' only writer, so a load and a store need not share one hold of the lock.
DWORD CWorker::LockedLoad(const DWORD& counter)
{
    const CScopedLock lock(m_lock);
    return counter;
}

void CWorker::LockedStore(DWORD& counter, DWORD value)
{
    const CScopedLock lock(m_lock);
    counter = value;
}

} // namespace vaq
