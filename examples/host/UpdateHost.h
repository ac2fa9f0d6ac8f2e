// All that it takes to run an update session. This and UpdateHost.cpp are what a host's author copies.
#pragma once

#include "foundation/base/qxObjectBase.h"
#include "foundation/system/qxSynchronize.h"
#include "sdk/VAQWorker.h"

#include <functional>
#include <vector>

namespace example {

using namespace vaq;

struct SessionRequest
{
    std::vector<const wchar_t*> items;
    DWORD priority = 40;
    bool background = false;
};

struct SessionOutcome
{
    bool skipped = false; // Refused or displaced by another session. The status then says nothing.
    SessionStatus status = SessionStatus::Failed;
    HRESULT result = E_PENDING;
    CRefPtr<IKeyValueCollection> details; // Keyed by SessionResultKey. It is the engine's: release it before the DLL.
};

// One session. The worker calls the listener, and the two interfaces, on the session's own thread.
class CUpdateHost final : public CObject<IWorkerClient, IWorkerOptions>
{
public:
    using Listener = std::function<void(const GUID& notificationId, IKeyValueCollection* data)>;

    CUpdateHost(SessionRequest request, Listener listener);

    // After a successful Start, Finish must follow: until then the worker and this object hold each other.
    HRESULT Start(GetFactoryFunction getFactory);
    SessionOutcome Finish();

private:
    HRESULT GetOptions(IWorkerOptions** options) override;
    void OnStatus(SessionStatus status, HRESULT result) override;
    HRESULT Notify(const GUID& notificationId, IKeyValueCollection* data, DWORD reserved) override;
    void OnSkipped(DWORD reserved, DWORD reason) override;

    bool GetClientId(GUID* clientId) override;
    bool GetOptionList(IKeyValueCollection** options) override;

    SessionRequest m_request;
    Listener m_listener;
    CRefPtr<IWorker> m_spWorker;
    SessionOutcome m_outcome;
    CEvent m_ended{false};
};

} // namespace example
