#pragma once

#include "foundation/base/qxObjectBase.h"
#include "foundation/system/qxSynchronize.h"
#include "sdk/VAQWorker.h"
#include "standins/stage/Records.h"
#include "standins/stage/Stage.h"

#include <memory>

namespace vaq::standin {

// A stand-in for the host. It announces what it hears on the stage, as the libraries do, and is scripted the same way:
//
//     Host.Started()   Host.CheckFinished({1=0})   Host.SessionEnd()   Host.Failed(0x80004005)   Host.Skipped(0, 10)
//
// The session result is not spelled out, but comes as the call's object.
class CHost final : public CObject<IWorkerClient, IWorkerOptions>
{
public:
    CHost(CStage& stage, std::wstring name, Record options);

    // Waits for the next final report and then for the end of the session's thread, so that the worker can start again.
    // It takes the report as it returns: one thread at a time awaits a host's end, or the other may miss it.
    bool AwaitEnd(DWORD timeoutMs);

    HRESULT GetOptions(IWorkerOptions** options) override;
    void OnStatus(SessionStatus status, HRESULT result) override;
    HRESULT Notify(const GUID& notificationId, IKeyValueCollection* data, DWORD reserved) override;
    void OnSkipped(DWORD reserved, DWORD reason) override;

    bool GetClientId(GUID* clientId) override;
    bool GetOptionList(IKeyValueCollection** options) override;

    GUID m_clientId = GUID_ClientKind0;
    Record m_options;

private:
    LONG Announce(const wchar_t* call, IBase* object = nullptr);
    void End(const wchar_t* report);

    CStage& m_stage;
    std::wstring m_name;
    std::atomic<std::shared_ptr<CAutoHandle>> m_lastThread; // Several workers may share a host.
    CEvent m_ended{false};
};

} // namespace vaq::standin
