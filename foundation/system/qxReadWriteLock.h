#pragma once

#include "foundation/system/qxSynchronize.h"

namespace vaq {

class CReadWriteLockBase : CNonCopyable
{
public:
    virtual ~CReadWriteLockBase() = default;

    virtual bool AcquireShared(DWORD timeoutMs, bool pumpMessages) = 0;
    virtual bool ReleaseShared() = 0;
    virtual bool AcquireExclusive(DWORD timeoutMs, bool pumpMessages) = 0;
    virtual bool ReleaseExclusive() = 0;
};

// Prefers writers: once one waits, new readers queue behind it, and the last holder hands the lock straight to it.
// Not re-entrant in either mode. The waits have no limit, whatever time-out is passed.
class CReadWriteLock final : public CReadWriteLockBase
{
public:
    bool AcquireShared(DWORD timeoutMs, bool pumpMessages) override;
    bool ReleaseShared() override;
    bool AcquireExclusive(DWORD timeoutMs, bool pumpMessages) override;
    bool ReleaseExclusive() override;

private:
    static constexpr DWORD kExclusive = 0x10000;

    bool AdmitsReaders() const { return m_waitingWriters == 0 && m_holdCount < kExclusive; }
    void PassOn();

    CCriticalSection m_lock;
    CEvent m_readersEvent{false};
    CSemaphore m_writerSemaphore;

    // Guarded by m_lock.
    DWORD m_waitingWriters = 0;
    DWORD m_waitingReaders = 0;
    DWORD m_holdCount = 0; // The number of readers, or kExclusive.
};

// Holds the lock for its scope. When the lock could not be had, it holds nothing and releases nothing.
template <auto Acquire, auto Release>
class CReadWriteGuard : CNonCopyable
{
public:
    explicit CReadWriteGuard(CReadWriteLockBase& lock) : m_pLock(&lock), m_locked((lock.*Acquire)(INFINITE, false)) {}
    ~CReadWriteGuard() { Unlock(); }

    bool IsLocked() const { return m_locked; }

    bool Unlock()
    {
        m_locked = m_locked && !(m_pLock->*Release)();
        return !m_locked;
    }

private:
    CReadWriteLockBase* m_pLock;
    bool m_locked;
};

using CSharedLock = CReadWriteGuard<&CReadWriteLockBase::AcquireShared, &CReadWriteLockBase::ReleaseShared>;
using CExclusiveLock = CReadWriteGuard<&CReadWriteLockBase::AcquireExclusive, &CReadWriteLockBase::ReleaseExclusive>;

} // namespace vaq
