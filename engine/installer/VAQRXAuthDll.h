#pragma once

#include "engine/installer/VAQPlainObject.h"
#include "sdk/VAQInstaller.h"

namespace vaq {

// Answers whether a definitions package suits the low-bandwidth setting.
class CAuthorizationManager final : public CPlainObject<CAuthorizationManager, IAuthorizationManager>
{
public:
    void SetPackageName(const wchar_t* name) override;
    DWORD IsAuthorized() override;

private:
    CStringW m_packageName;
};

} // namespace vaq
