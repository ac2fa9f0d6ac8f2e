#include "foundation/archive/qxArchiveRegion.h"

#include "foundation/base/qxExceptionInfo.h"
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

// The run is recorded only once its bytes are written, and recording it must not fail then: so the memory that it
// may need is taken first. The store may move or write the window from inside, so the run is the one taken before.
bool CArchiveRegion::Write(const void* data, ULONGLONG count)
{
    RETURN_UNLESS(CanTransfer(data, count), false);
    const ULONGLONG begin = m_position;
    const ULONGLONG end = begin + count;
    RETURN_UNLESS(ReserveRun(begin, end) && WriteAt(begin, data, count), false);
    AddRun(begin, end);
    m_position = end;
    return true;
}

// As with a write, the read is the one that began, wherever the store moved the window from inside.
bool CArchiveRegion::Read(void* buffer, ULONGLONG count)
{
    RETURN_UNLESS(CanTransfer(buffer, count), false);
    const ULONGLONG begin = m_position;
    RETURN_UNLESS(ReadAt(begin, buffer, count), false);
    m_position = begin + count;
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

// Only a run that touches nothing written needs a place of its own: an empty run, which AddRun then widens.
bool CArchiveRegion::ReserveRun(ULONGLONG begin, ULONGLONG end)
{
    if (begin == end || begin <= m_writtenUpTo) {
        return true;
    }
    const auto [first, last] = FindRunsTouching(begin, end);
    return first != last || !Attempt([&] { m_laterRuns.try_emplace(begin, begin); }).HasException();
}

// A run that starts within what is written from the window's start only moves that on, and takes in the later runs
// that it reaches. Any other merges with the runs that it touches, into the node of the first of them, so that nothing
// is allocated. A write from inside the store's may have merged the place kept for this run: what took it in still
// touches the run, or is written from the start.
void CArchiveRegion::AddRun(ULONGLONG begin, ULONGLONG end) noexcept
{
    if (begin == end) {
        return;
    }
    if (begin <= m_writtenUpTo) {
        m_writtenUpTo = std::max(m_writtenUpTo, end);
        while (!m_laterRuns.empty() && m_laterRuns.begin()->first <= m_writtenUpTo) {
            m_writtenUpTo = std::max(m_writtenUpTo, m_laterRuns.begin()->second);
            m_laterRuns.erase(m_laterRuns.begin());
        }
        return;
    }
    const auto [first, last] = FindRunsTouching(begin, end);
    const ULONGLONG mergedEnd = std::max(end, std::prev(last)->second);
    const auto rest = std::next(first);
    auto merged = m_laterRuns.extract(first);
    merged.key() = std::min(merged.key(), begin);
    merged.mapped() = mergedEnd;
    m_laterRuns.erase(rest, last);
    m_laterRuns.insert(std::move(merged));
}

// The later runs that overlap [begin, end) or adjoin it, in order.
CArchiveRegion::RunRange CArchiveRegion::FindRunsTouching(ULONGLONG begin, ULONGLONG end)
{
    const auto last = m_laterRuns.upper_bound(end);
    auto first = last;
    while (first != m_laterRuns.begin() && std::prev(first)->second >= begin) {
        --first;
    }
    return {first, last};
}

} // namespace vaq
