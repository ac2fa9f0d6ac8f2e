#include "foundation/system/qxPrivilege.h"

#include "foundation/base/qxResultMapping.h"

namespace vaq {
namespace {

constexpr DWORD kTokenAccess = TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY;

} // namespace

bool CPrivilege::EnableForThread(HANDLE thread)
{
    RETURN_UNLESS(thread && thread != INVALID_HANDLE_VALUE, false);
    Restore();
    if (m_token.OpenForThread(thread, kTokenAccess)) {
        return EnableDebugPrivilege();
    }
    if (GetLastError() == ERROR_NO_TOKEN) {
        return EnableForProcess();
    }
    TRACE_ERROR("The thread's token did not open", GetLastError());
    return false;
}

bool CPrivilege::EnableForProcess(HANDLE process)
{
    RETURN_UNLESS(process, false);
    Restore();
    if (m_token.OpenForProcess(process, kTokenAccess)) {
        return EnableDebugPrivilege();
    }
    TRACE_ERROR("The process's token did not open", GetLastError());
    return false;
}

void CPrivilege::Restore()
{
    if (CTokenPrivileges replaced; m_previous.PrivilegeCount != 0 && !m_token.Adjust(m_previous, replaced)) {
        TRACE_ERROR("The privilege was not restored", GetLastError());
    }
    m_previous = {};
    m_token.Close();
}

bool CPrivilege::EnableDebugPrivilege()
{
    CTokenPrivileges wanted = {1, {{{}, SE_PRIVILEGE_ENABLED}}};
    if (!LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &wanted.Privileges[0].Luid) ||
        !m_token.Adjust(wanted, m_previous) || GetLastError() == ERROR_NOT_ALL_ASSIGNED) {
        TRACE_ERROR("The privilege was not enabled", GetLastError());
        return false;
    }
    return true;
}

} // namespace vaq
