#include "standins/stage/Host.h"

namespace vaq::standin {
namespace {

const wchar_t* NameOf(const GUID& notificationId)
{
    constexpr std::pair<GUID, const wchar_t*> kNames[] = {
        {GUID_NotifySessionStart, L"SessionStart"},
        {GUID_NotifyCheckStarted, L"CheckStarted"},
        {GUID_NotifyCheckFinished, L"CheckFinished"},
        {GUID_NotifyDownloadStarted, L"DownloadStarted"},
        {GUID_NotifyDownloadProgress, L"DownloadProgress"},
        {GUID_NotifyDownloadFinished, L"DownloadFinished"},
        {GUID_NotifyProcessingStarted, L"ProcessingStarted"},
        {GUID_NotifyUpdateStarted, L"UpdateStarted"},
        {GUID_NotifyProcessingFinished, L"ProcessingFinished"},
        {GUID_NotifySessionEnd, L"SessionEnd"},
    };
    for (const auto& [id, name] : kNames) {
        if (id == notificationId) {
            return name;
        }
    }
    return L"Unknown";
}

} // namespace

CHost::CHost(CStage& stage, std::wstring name, Record options)
    : m_options(std::move(options)), m_stage(stage), m_name(std::move(name))
{
}

bool CHost::AwaitEnd(DWORD timeoutMs)
{
    return m_ended.Lock(timeoutMs, false) &&
           WaitForSingleObject(m_lastThread.load()->Get(), timeoutMs) == WAIT_OBJECT_0 && m_ended.Reset();
}

// The three questions are announced as "Options.", so that a host's own calls are only what it is told.
HRESULT CHost::GetOptions(IWorkerOptions** options)
{
    const HRESULT hr = m_stage.OnCall(L"Options.GetOptions()", nullptr, S_OK);
    *options = hr == S_OK ? CRefPtr<IWorkerOptions>(this).Detach() : nullptr;
    return hr;
}

bool CHost::GetClientId(GUID* clientId)
{
    *clientId = m_clientId;
    return m_stage.OnCall(L"Options.GetClientId()", nullptr, S_OK) == S_OK;
}

bool CHost::GetOptionList(IKeyValueCollection** options)
{
    const HRESULT hr = m_stage.OnCall(L"Options.GetOptionList()", nullptr, S_OK);
    *options = hr == S_OK ? Record(m_options).Detach() : nullptr;
    return SUCCEEDED(hr);
}

void CHost::OnStatus(SessionStatus status, HRESULT result)
{
    if (status == SessionStatus::Started && result == S_OK) {
        Announce(L"Started()");
        return;
    }
    const wchar_t* name = status == SessionStatus::Succeeded ? L"Succeeded"
                          : status == SessionStatus::Failed  ? L"Failed"
                          : status == SessionStatus::Aborted ? L"Aborted"
                                                             : L"Unknown";
    End(FormatString(L"%s(0x%X)", name, result));
}

HRESULT CHost::Notify(const GUID& notificationId, IKeyValueCollection* data, DWORD)
{
    const std::wstring values = data && notificationId != GUID_NotifySessionEnd ? Describe(data) : L"";
    return Announce(FormatString(L"%s(%s)", NameOf(notificationId), values.c_str()), data);
}

void CHost::OnSkipped(DWORD reserved, DWORD reason)
{
    End(FormatString(L"Skipped(%lu, %lu)", reserved, reason));
}

LONG CHost::Announce(const wchar_t* call, IBase* object)
{
    return m_stage.OnCall((m_name + L"." + call).c_str(), object, S_OK);
}

void CHost::End(const wchar_t* report)
{
    Announce(report);
    m_lastThread = std::make_shared<CAutoHandle>(OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId()));
    m_ended.Set();
}

} // namespace vaq::standin
