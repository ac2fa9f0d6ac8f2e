#pragma once

#include "foundation/component/qxTrustedDllLoader.h"
#include "foundation/system/qxSynchronize.h"
#include "sdk/VAQUpdateClient.h"

namespace vaq {

// The update client's library is checked through the verifier's other object, with an option of its own.
class CUpdateClientLoader final : public CTrustedDllLoaderBase
{
    void OpenVerifier(CTrustVerifier& verifier) override { verifier.OpenFileTrust(); }
    void PrepareCheck(CTrustVerifier& verifier) override { verifier.SetCheckOption(true); }
};

// A worker's way to the update client. The library stays loaded from the first Open to the proxy's end; a client
// session lasts from Open to Close. Abort may come from any thread, the rest only from the session's.
class CUpdateClientProxy
{
public:
    HRESULT Open(IKeyValueCollection* bag);
    void Close() { SetSession(nullptr); }

    // E_UNEXPECTED without a session; S_FALSE for Abort.
    HRESULT SetEventSink(IUpdateEventSink* sink);
    HRESULT Run(IKeyValueCollection* bag);
    HRESULT Abort() { return Abort(GetSession()); }

    // A call works on a reference of its own, so that Close cannot free the session under it. An abort that takes the
    // session where it knows which one it means, and calls later, reaches that one alone: once it has closed, the abort
    // answers S_FALSE, and a session opened since hears nothing.
    CRefPtr<IUpdateSession> GetSession();
    HRESULT Abort(const CRefPtr<IUpdateSession>& session);

private:
    LibResult LoadUpdateClientDll();

    void SetSession(CRefPtr<IUpdateSession> session);

    CCriticalSection m_lock;
    CUpdateClientLoader m_loader;
    CRefPtr<IUpdateSession> m_spSession; // Guarded by m_lock.
};

} // namespace vaq
