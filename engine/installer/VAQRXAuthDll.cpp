#include "engine/installer/VAQRXAuthDll.h"

#include "engine/include/VAQLBModeUtils.h"
#include "foundation/base/qxStringConvert.h"

namespace vaq {

void CAuthorizationManager::SetPackageName(const wchar_t* name)
{
    StringConvert::AssignW(name, m_packageName);
}

DWORD CAuthorizationManager::IsAuthorized()
{
    return IsContentAllowed(m_packageName) ? 0 : AUTH_RESULT_REFUSED;
}

} // namespace vaq
