#include "foundation/archive/qxArchiveRegion.h"

#include "foundation/base/qxResultMapping.h"

#include <algorithm>

namespace vaq {

bool CArchiveRegion::GetSize(ULONGLONG* size)
{
    RETURN_UNLESS(size, false);
    *size = m_size;
    return true;
}

bool CArchiveRegion::SetSize(ULONGLONG size)
{
    TRACE_ERROR("A window keeps its size", size);
    return false;
}

bool CArchiveRegion::GetPosition(ULONGLONG* position)
{
    RETURN_UNLESS(position, false);
    *position = m_position;
    return true;
}

bool CArchiveRegion::SetPosition(ULONGLONG position)
{
    RETURN_UNLESS(position <= m_size, false);
    m_position = position;
    return true;
}

bool CArchiveRegion::Write(const void* data, ULONGLONG count)
{
    RETURN_UNLESS(CanTransfer(data, count) && WriteAt(m_position, data, count), false);
    m_position += count;
    if (count != 0) {
        m_writtenEnd = std::max(m_writtenEnd, m_position);
    }
    return true;
}

bool CArchiveRegion::Read(void* buffer, ULONGLONG count)
{
    RETURN_UNLESS(CanTransfer(buffer, count) && ReadAt(m_position, buffer, count), false);
    m_position += count;
    return true;
}

bool CArchiveRegion::CanTransfer(const void* bytes, ULONGLONG count) const
{
    if (count > m_size - m_position) {
        TRACE_ERROR("The window is too small", count, m_size - m_position);
        return false;
    }
    return bytes || count == 0;
}

} // namespace vaq
