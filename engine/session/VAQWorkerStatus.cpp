// What a host can ask of the worker at any time.

#include "engine/include/VAQErrorReport.h"
#include "engine/include/VAQValues.h"
#include "engine/session/VAQWorker.h"

namespace vaq {
namespace {

std::pair<ClientState, ClientPhase> MapStateToStatus(WorkerStatePair pair)
{
    const ClientState state = pair.m_state == WorkerState::Idle ? ClientState::Idle : ClientState::Busy;
    switch (pair.m_subState) {
    case WorkerSubState::Checking:
        return {state, ClientPhase::Checking};
    case WorkerSubState::Downloading:
        return {state, ClientPhase::Downloading};
    case WorkerSubState::Processing:
        return {state, ClientPhase::Processing};
    default:
        return {state, ClientPhase::None};
    }
}

// The counters of a phase appear once the phase before it has a result.
bool WriteStatus(WorkerStatePair pair, const SessionProgress& progress, IKeyValueCollection& status)
{
    const auto [state, phase] = MapStateToStatus(pair);
    const std::pair<size_t, LONG> results[] = {
        {StatusKey::State, static_cast<LONG>(state)},         {StatusKey::Phase, static_cast<LONG>(phase)},
        {StatusKey::CheckResult, progress.m_checkResult},     {StatusKey::DownloadResult, progress.m_downloadResult},
        {StatusKey::ProcessResult, progress.m_processResult},
    };
    const std::tuple<HRESULT, size_t, DWORD> counters[] = {
        {progress.m_checkResult, StatusKey::DownloadCount, progress.m_downloadCount},
        {progress.m_checkResult, StatusKey::BytesExpected, progress.m_bytesExpected},
        {progress.m_checkResult, StatusKey::BytesReceived, progress.m_bytesReceived},
        {progress.m_downloadResult, StatusKey::DownloadedCount, progress.m_downloadedCount},
        {progress.m_downloadResult, StatusKey::ProcessCount, progress.m_processCount},
        {progress.m_downloadResult, StatusKey::UpdateIndex, progress.m_updateIndex},
        {progress.m_processResult, StatusKey::ProcessValue1, progress.m_processValues[0]},
        {progress.m_processResult, StatusKey::ProcessValue2, progress.m_processValues[1]},
        {progress.m_processResult, StatusKey::ProcessValue3, progress.m_processValues[2]},
    };
    for (const auto& [key, value] : results) {
        RETURN_UNLESS(status.SetLong(key, value), false);
    }
    for (const auto& [awaited, key, value] : counters) {
        RETURN_UNLESS(awaited == E_PENDING || status.SetDWord(key, value), false);
    }
    return true;
}

} // namespace

HRESULT CWorker::GetData(const GUID& dataId, DWORD, IKeyValueCollection** data)
{
    if (dataId != DATAID_Status && dataId != DATAID_StartOptions) {
        return E_NOTIMPL;
    }
    if (!data) {
        return ReportError(E_UNEXPECTED);
    }
    return dataId == DATAID_Status ? BuildStatusSnapshot(data) : BuildStartOptions(data);
}

HRESULT CWorker::BuildStatusSnapshot(IKeyValueCollection** snapshot)
{
    CRefPtr<IKeyValueCollection> status;
    RETURN_IF_FAILED(CreateKeyValueCollection(status));

    CScopedLock lock(m_lock);
    const WorkerStatePair pair = m_statePair;
    const SessionProgress progress = m_progress;
    lock.Unlock();

    RETURN_UNLESS(WriteStatus(pair, progress, *status), E_FAIL);
    *snapshot = status.Detach();
    return S_OK;
}

HRESULT CWorker::BuildStartOptions(IKeyValueCollection** options)
{
    CRefPtr<IKeyValueCollection> collection;
    RETURN_IF_FAILED(CreateKeyValueCollection(collection));
    RETURN_UNLESS(collection->SetBool(StartOptionKey::Tag, m_startTag), E_FAIL);
    *options = collection.Detach();
    return S_OK;
}

} // namespace vaq
