#include "foundation/archive/qxKelFileStreamImpl.h"

#include "foundation/base/qxResultMapping.h"

namespace vaq {

bool CFileStreamImpl::GetSize(ULONGLONG* size)
{
    const CScopedLock lock(m_lock);
    return size && m_file.GetSize(size);
}

bool CFileStreamImpl::SetSize(ULONGLONG size)
{
    const CScopedLock lock(m_lock);
    return m_file.SetLength(size) && m_file.Seek(0);
}

bool CFileStreamImpl::GetPosition(ULONGLONG* position)
{
    const CScopedLock lock(m_lock);
    return position && m_file.GetPosition(position);
}

bool CFileStreamImpl::SetPosition(ULONGLONG position)
{
    const CScopedLock lock(m_lock);
    return m_file.Seek(position);
}

bool CFileStreamImpl::Write(const void* data, ULONGLONG count)
{
    RETURN_UNLESS((data || count == 0) && count <= MAXDWORD, false);
    const CScopedLock lock(m_lock);
    return m_file.Write(data, static_cast<DWORD>(count));
}

bool CFileStreamImpl::Read(void* buffer, ULONGLONG count)
{
    RETURN_UNLESS((buffer || count == 0) && count <= MAXDWORD, false);
    const CScopedLock lock(m_lock);
    ULONGLONG start = 0;
    RETURN_UNLESS(m_file.GetPosition(&start), false);
    if (m_file.Read(buffer, static_cast<DWORD>(count))) {
        return true;
    }
    // A read that met the end has moved the file there.
    m_file.Seek(start);
    return false;
}

} // namespace vaq
