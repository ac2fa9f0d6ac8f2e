/*
 * Holds small services shared across the engine: the mapping of component results, the one module
 * lifetime manager, the flag for a pending reboot, and two flags asked of other components. The
 * reboot flag lives in the silo's registry, so it is shared by whatever opens that key and not
 * kept in this module.
 */
#include "engine/include/VAQGlobals.h"

#include "engine/include/LowBandwidthModeSupport.h"
#include "foundation/base/qxObjectBase.h"
#include "foundation/component/qxKelModuleLifetimeMgrImpl.h"
#include "foundation/system/qxSilo.h"
#include "foundation/system/qxSingleton.h"
#include "sdk/VAQServices.h"

namespace vaq {
namespace {

constexpr wchar_t kRebootKey[] = L"VAQ\\Reboot";
constexpr wchar_t kAwaitingReboot[] = L"AwaitingReboot";

CSingleton<IModuleLifetimeMgr> g_moduleLifetimeManager;

} // namespace

HRESULT ComponentResultToHResult(LibResult result)
{
    switch (result) {
    // Needs its own case, since the default would turn it into S_OK.
    case LIB_S_FALSE:
        return S_FALSE;
    case LIB_E_NOINTERFACE:
    case LIB_E_PROC_NOT_FOUND:
        return E_NOINTERFACE;
    case LIB_E_OUTOFMEMORY:
        return E_OUTOFMEMORY;
    case LIB_E_NOTIMPL:
        return E_NOTIMPL;
    case LIB_E_INVALIDARG:
        return E_INVALIDARG;
    case LIB_E_ACCESSDENIED:
        return E_ACCESSDENIED;
    case LIB_E_FAIL:
        return E_FAIL;
    default:
        // Other successes become S_OK, and a failure without a case above becomes E_UNEXPECTED.
        return SUCCEEDED(result) ? S_OK : E_UNEXPECTED;
    }
}

IModuleLifetimeMgr* GetModuleLifetimeManager()
{
    // Detach hands the new object's reference to the singleton, so callers get a borrowed pointer
    // that they must not release.
    return g_moduleLifetimeManager.Get([] { return CModuleLifetimeMgrImpl::Create().Detach(); });
}

bool IsRebootHandlingEnabled()
{
    // Starts as true because a failed read leaves it untouched; that is what makes true the
    // default.
    bool enabled = true;
    const HRESULT hr = ReadRebootHandlingFlag(&enabled);
    TRACE_INFO("Reboot handling", hr, enabled);
    return enabled;
}

bool IsAwaitingReboot()
{
    CRegistry key;
    DWORD awaiting = 0;
    // A missing key, a missing value and a stored 0 all mean that no reboot is awaited.
    return OpenSiloKey(key, kRebootKey, KEY_QUERY_VALUE) == ERROR_SUCCESS && key.GetDWORD(kAwaitingReboot, &awaiting) &&
           awaiting != 0;
}

bool SetAwaitingReboot()
{
    CRegistry key;
    if (CreateSiloKey(key, kRebootKey, KEY_SET_VALUE, REG_OPTION_VOLATILE) != ERROR_SUCCESS ||
        !key.SetDWORD(kAwaitingReboot, 1)) {
        TRACE_ERROR("The reboot flag was not set", key.GetLastError());
        return false;
    }
    return true;
}

HRESULT QueryServiceFlag(bool* flag)
{
    const CRefPtr<IInstanceFactory> factory = GetInstanceFactory();
    RETURN_UNLESS(factory, E_FAIL);
    CRefPtr<IServiceFlag> service;
    RETURN_IF_FAILED(
        ComponentResultToHResult(factory->CreateInstance(CLSID_ServiceFlag, IID_IServiceFlag, service.PutVoid())));
    RETURN_UNLESS(service, E_OUTOFMEMORY);

    const HRESULT hr = service->GetFlag(flag);
    // The flag is read here even after a failure, so the caller must pass a valid pointer to an
    // initialized bool.
    TRACE_INFO("The service flag", hr, *flag);
    return hr;
}

} // namespace vaq
