#include "platform/qxAccessToken.h"

#include <utility>

namespace vaq {

bool CAccessToken::OpenForThread(HANDLE thread, DWORD access)
{
    Close();
    return OpenThreadToken(thread, access, /*OpenAsSelf=*/TRUE, &m_token);
}

bool CAccessToken::OpenForProcess(HANDLE process, DWORD access)
{
    Close();
    return OpenProcessToken(process, access, &m_token);
}

void CAccessToken::Close()
{
    if (m_token) {
        CloseHandle(std::exchange(m_token, nullptr));
    }
}

bool CAccessToken::Adjust(CTokenPrivileges states, CTokenPrivileges& previous)
{
    DWORD size = 0;
    return AdjustTokenPrivileges(m_token, FALSE, &states, sizeof previous, &previous, &size);
}

} // namespace vaq
