#include "foundation/archive/qxKelMemoryStreamImpl.h"

#include "foundation/base/qxResultMapping.h"

#include <algorithm>

namespace vaq {

bool CMemoryStreamImpl::GetSize(ULONGLONG* size)
{
    RETURN_UNLESS(size, false);
    const CScopedLock lock(m_lock);
    *size = m_buffer.GetSize();
    return true;
}

bool CMemoryStreamImpl::SetSize(ULONGLONG size)
{
    const CScopedLock lock(m_lock);
    RETURN_UNLESS(Resize(size), false);
    m_position = 0;
    return true;
}

bool CMemoryStreamImpl::GetPosition(ULONGLONG* position)
{
    RETURN_UNLESS(position, false);
    const CScopedLock lock(m_lock);
    *position = m_position;
    return true;
}

bool CMemoryStreamImpl::SetPosition(ULONGLONG position)
{
    const CScopedLock lock(m_lock);
    RETURN_UNLESS(position == m_position || position <= m_buffer.GetSize(), false);
    m_position = position;
    return true;
}

bool CMemoryStreamImpl::Write(const void* data, ULONGLONG count)
{
    if (count == 0) {
        return true;
    }
    const CScopedLock lock(m_lock);
    const ULONGLONG end = m_position + count;
    RETURN_UNLESS(data && end > m_position && (end <= m_buffer.GetSize() || Resize(end)), false);
    std::copy_n(static_cast<const BYTE*>(data), count, m_buffer.GetData() + m_position);
    m_position = end;
    return true;
}

bool CMemoryStreamImpl::Read(void* buffer, ULONGLONG count)
{
    const CScopedLock lock(m_lock);
    const ULONGLONG end = m_position + count;
    RETURN_UNLESS((buffer || count == 0) && m_buffer.GetData(), false);
    RETURN_UNLESS(end >= m_position && end <= m_buffer.GetSize(), false);
    std::copy_n(m_buffer.GetData() + m_position, count, static_cast<BYTE*>(buffer));
    m_position = end;
    return true;
}

bool CMemoryStreamImpl::Resize(ULONGLONG size)
{
    return (m_buffer.GetSize() != 0 ? m_buffer.Reallocate(size) : m_buffer.AllocateNew(size)) != nullptr;
}

} // namespace vaq
