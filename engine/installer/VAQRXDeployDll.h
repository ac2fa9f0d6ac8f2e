#pragma once

#include "engine/include/VAQLoaders.h"
#include "engine/installer/VAQPlainObject.h"
#include "sdk/VAQInstaller.h"

namespace vaq {

// Stands in front of the installer's companion: forwards each call, and tells the suite's components of what was
// deployed. The companion is loaded by the first call; if that fails, it has failed for good.
class CDeploymentManager final : public CPlainObject<CDeploymentManager, IDeploymentManager>
{
public:
    void SetPackageName(const wchar_t* name) override;
    DWORD PassThrough(const wchar_t* text, DWORD value, bool flag) override;
    DWORD Deploy(bool flag) override { return DeployEx(flag, /*notifyFlag=*/false); }
    DWORD DeployEx(bool flag, bool notifyFlag) override;

private:
    LibResult EnsureCallbackLoaded();

    CTrustedDllLoader m_loader;
    CRefPtr<IDeploymentCallback> m_callback;
    LibResult m_loadResult = LIB_E_FAIL;
    bool m_loadTried = false;
};

} // namespace vaq
