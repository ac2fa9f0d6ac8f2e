#pragma once

#include "platform/qxAccessToken.h"

namespace vaq {

// Enables the debug privilege, and gives the token its previous state back when it is restored or destroyed.
class CPrivilege : CNonCopyable
{
public:
    ~CPrivilege() { Restore(); }

    // In the thread's token, or in the process's when the thread does not impersonate.
    bool EnableForThread(HANDLE thread = GetCurrentThread());
    bool EnableForProcess(HANDLE process = GetCurrentProcess());
    void Restore();

private:
    bool EnableDebugPrivilege();

    CAccessToken m_token;
    CTokenPrivileges m_previous = {};
};

} // namespace vaq
