#include "foundation/system/qxAutoHandle.h"

#include "platform/qxTrace.h"

#include <utility>

namespace vaq {

void CAutoHandle::Attach(HANDLE handle)
{
    Close();
    m_handle = handle;
}

bool CAutoHandle::Close()
{
    if (IsValid() && !CloseHandle(m_handle)) {
        TRACE_ERROR("The handle did not close", GetLastError());
        return false;
    }
    m_handle = nullptr;
    return true;
}

void CAutoHandle::CloseQuietly()
{
    if (m_handle) {
        CloseHandle(std::exchange(m_handle, nullptr));
    }
}

} // namespace vaq
