#include "foundation/system/qxReadWriteLock.h"

#include "foundation/base/qxResultMapping.h"

namespace vaq {
namespace {

void TraceIgnoredTimeout(DWORD timeoutMs)
{
    if (timeoutMs != INFINITE) {
        TRACE_WARNING("A reader/writer lock does not time out", timeoutMs);
    }
}

} // namespace

// The event is reset only here, under m_lock and while readers are shut out; whoever lets them in again sets it. So a
// reader that has left m_lock but not yet begun to wait cannot miss its wake-up.
bool CReadWriteLock::AcquireShared(DWORD timeoutMs, bool pumpMessages)
{
    TraceIgnoredTimeout(timeoutMs);
    CScopedLock lock(m_lock);
    while (!AdmitsReaders()) {
        ++m_waitingReaders;
        m_readersEvent.Reset();
        lock.Unlock();
        const bool woken = m_readersEvent.Lock(INFINITE, pumpMessages);
        lock.Lock();
        --m_waitingReaders;
        RETURN_UNLESS(woken, false);
    }
    ++m_holdCount;
    return true;
}

bool CReadWriteLock::ReleaseShared()
{
    const CScopedLock lock(m_lock);
    --m_holdCount;
    PassOn();
    return true;
}

bool CReadWriteLock::AcquireExclusive(DWORD timeoutMs, bool pumpMessages)
{
    TraceIgnoredTimeout(timeoutMs);
    CScopedLock lock(m_lock);
    if (m_holdCount == 0) {
        m_holdCount = kExclusive;
        return true;
    }
    ++m_waitingWriters;
    lock.Unlock();
    if (m_writerSemaphore.Lock(INFINITE, pumpMessages)) {
        return true;
    }

    TRACE_ERROR("A writer's wait failed");
    lock.Lock();
    if (m_waitingWriters != 0) {
        --m_waitingWriters;
    } else {
        m_holdCount = 0; // The lock had been handed to this writer meanwhile.
    }
    PassOn();
    return false;
}

bool CReadWriteLock::ReleaseExclusive()
{
    const CScopedLock lock(m_lock);
    m_holdCount = 0;
    PassOn();
    return true;
}

// Under m_lock, after someone has left: a free lock goes to one waiting writer, or else to all waiting readers.
void CReadWriteLock::PassOn()
{
    if (m_holdCount == 0 && m_waitingWriters != 0) {
        m_holdCount = kExclusive;
        --m_waitingWriters;
        m_writerSemaphore.Unlock();
    } else if (m_waitingReaders != 0 && AdmitsReaders()) {
        m_readersEvent.Set();
    }
}

} // namespace vaq
