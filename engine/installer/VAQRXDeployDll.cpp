#include "engine/installer/VAQRXDeployDll.h"

#include "engine/include/VAQErrorReport.h"
#include "engine/include/VAQLBModeUtils.h"
#include "engine/include/VAQValues.h"
#include "engine/notify/UpdtNotify.h"
#include "foundation/base/qxResultMapping.h"
#include "sdk/VAQComponents.h"
#include "sdk/VAQUpdateClient.h"

namespace vaq {
namespace {

constexpr std::pair<const wchar_t*, const wchar_t*> PackageComponentTable[] = {
    {kStandardDefs, COMPONENT_StandardDefs},
    {kCompactDefs, COMPONENT_CompactModel_Static},
    {kThreatFeedDefs, COMPONENT_ThreatFeedDefs},
    {kRuntimeDefs, COMPONENT_RuntimeDefs},
};

// Empty for any other package, which then goes to the definitions manager.
const wchar_t* PackageNameToComponentId(const wchar_t* name)
{
    for (const auto& [package, componentId] : PackageComponentTable) {
        if (EqualsNoCase(package, name)) {
            return componentId;
        }
    }
    return L"";
}

// With a group set of its own, so that a session's marks are neither read nor changed.
void NotifyOfDeployment(const CRefPtr<IKeyValueCollection>& data, bool notifyFlag)
{
    RETURN_UNLESS(FindDWord(data, CallbackDataKey::ReturnStatus) == ReturnStatus_Deployed, );
    const auto package = GetObjectAs<IString>(data, CallbackDataKey::ContentType);
    const auto details = GetObjectAs<IKeyValueCollection>(data, CallbackDataKey::Details);
    const wchar_t* name = package ? package->GetStringW() : nullptr;
    RETURN_UNLESS(name, );
    TRACE_IF_FAILED(ComponentGroupSet().DispatchComponentUpdate(name, PackageNameToComponentId(name), details,
                                                                notifyFlag, /*markNotified=*/false));
}

} // namespace

void CDeploymentManager::SetPackageName(const wchar_t* name)
{
    const CCallingOut callingOut(*this);
    if (const LibResult loaded = EnsureCallbackLoaded(); FAILED(loaded)) {
        ReportError(loaded);
        return;
    }
    const wchar_t* family = MapToDefsFamily(name);
    TRACE_INFO("The package", name, family);
    m_callback->SetPackageName(family);
}

DWORD CDeploymentManager::PassThrough(const wchar_t* text, DWORD value, bool flag)
{
    const CCallingOut callingOut(*this);
    if (const LibResult loaded = EnsureCallbackLoaded(); FAILED(loaded)) {
        ReportError(loaded);
        return DEPLOY_RESULT_NO_CALLBACK;
    }
    const DWORD result = m_callback->PassThrough(text, value, flag);
    if (result != 0) {
        ReportError(static_cast<LONG>(result));
    }
    return result;
}

// The content is in place whether or not its component could be told, so the installer hears of success.
DWORD CDeploymentManager::DeployEx(bool flag, bool notifyFlag)
{
    const CCallingOut callingOut(*this);
    if (const LibResult loaded = EnsureCallbackLoaded(); FAILED(loaded)) {
        ReportError(loaded);
        return DEPLOY_RESULT_NO_CALLBACK;
    }
    const DWORD result = m_callback->Deploy(flag);
    RETURN_UNLESS(result == 0, result);
    NotifyOfDeployment(m_callback->GetCallbackData(), notifyFlag);
    return 0;
}

// The companion's code may call this manager back as it is loaded and made. Such a call finds the load failed, since
// it is not done: the result and the companion are kept only once both are known.
LibResult CDeploymentManager::EnsureCallbackLoaded()
{
    if (std::exchange(m_loadTried, true)) {
        return m_loadResult;
    }
    CRefPtr<IDeploymentCallback> callback;
    LibResult result = LoadDeploymentCallbackDll(m_loader);
    if (SUCCEEDED(result)) {
        result = m_loader.CreateObject(CLSID_DeploymentCallback, IID_IDeploymentCallback, callback.PutVoid());
    }
    if (SUCCEEDED(result) && !callback) {
        result = LIB_E_NOINTERFACE;
    }
    if (SUCCEEDED(result)) {
        m_callback = std::move(callback);
    }
    m_loadResult = result;
    return result;
}

// Both make the same manager.
extern "C" IDeploymentManager* CreateDeploymentManager2Instance()
{
    return CDeploymentManager::Create();
}

extern "C" IDeploymentManager* CreateDeploymentManager3Instance()
{
    return CDeploymentManager::Create();
}

} // namespace vaq
