#pragma once

#include "platform/qxNonCopyable.h"
#include "platform/qxWindows.h"

namespace vaq {

// The states of up to one privilege, which is all that we ever change at a time.
using CTokenPrivileges = TOKEN_PRIVILEGES;

// Owns the handle of an access token. After a failure the thread's last error says why.
class CAccessToken : CNonCopyable
{
public:
    ~CAccessToken() { Close(); }

    bool OpenForThread(HANDLE thread, DWORD access);
    bool OpenForProcess(HANDLE process, DWORD access);
    void Close();

    // `previous` receives the states that were changed. Success with ERROR_NOT_ALL_ASSIGNED is possible.
    bool Adjust(CTokenPrivileges states, CTokenPrivileges& previous);

private:
    HANDLE m_token = nullptr;
};

} // namespace vaq
