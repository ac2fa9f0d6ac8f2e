#include "engine/installer/VAQRXAuthDll.h"

#include "engine/include/VAQLBModeUtils.h"

namespace vaq {

// A name that cannot be copied leaves the one before.
void CAuthorizationManager::SetPackageName(const wchar_t* name)
{
    Attempt([&] { m_packageName = name; });
}

DWORD CAuthorizationManager::IsAuthorized()
{
    return IsContentAllowed(m_packageName) ? 0 : AUTH_RESULT_REFUSED;
}

extern "C" IAuthorizationManager* CreateAuthorizationManager2Instance()
{
    return CAuthorizationManager::Create();
}

} // namespace vaq
