#include "engine/installer/VAQRXAuthDll.h"

#include "engine/include/VAQLBModeUtils.h"

namespace vaq {

// A name that cannot be copied leaves the one before.
void CAuthorizationManager::SetPackageName(const wchar_t* name)
{
    Attempt([&] { m_packageName = name; });
}

// The settings store, which tells the mode, may set another name from inside, so the check reads a copy. Without the
// memory for it, the package is refused: the installer then keeps the content that it has.
DWORD CAuthorizationManager::IsAuthorized()
{
    const CCallingOut callingOut(*this);
    return Guard(AUTH_RESULT_REFUSED, [&] {
        const CStringW name = m_packageName;
        return IsContentAllowed(name) ? DWORD{0} : AUTH_RESULT_REFUSED;
    });
}

extern "C" IAuthorizationManager* CreateAuthorizationManager2Instance()
{
    return CAuthorizationManager::Create();
}

} // namespace vaq
