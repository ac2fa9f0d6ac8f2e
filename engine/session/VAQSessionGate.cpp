#include "engine/session/VAQSessionGate.h"

#include "engine/session/VAQWorker.h"

namespace vaq {

// Holds the enter lock for its scope, unless the candidate's abort came first.
class CSessionGate::CEnterLockHold : CNonCopyable
{
public:
    CEnterLockHold(CSemaphore& lock, const CEvent& aborted) : m_lock(lock), m_end(lock.LockUnless(aborted)) {}
    ~CEnterLockHold()
    {
        if (m_end == WaitEnd::Object) {
            m_lock.Unlock();
        }
    }

    // A lock that could not be had is passed by, as a critical section that failed would be.
    bool IsWithdrawn() const { return m_end == WaitEnd::Cancelled; }

private:
    CSemaphore& m_lock;
    WaitEnd m_end;
};

// The enter lock is a semaphore that counts to one, and starts at none.
CSessionGate::CSessionGate()
{
    m_enterLock.Unlock();
}

CSessionGate::~CSessionGate() = default;

CSessionGate::Admission CSessionGate::Enter(CWorker* candidate, const CEvent& aborted)
{
    const CEnterLockHold hold(m_enterLock, aborted);
    return hold.IsWithdrawn() ? Admission::Withdrawn : Examine(candidate, aborted);
}

// A failed wait is taken as the end of what it waited for.
CSessionGate::Admission CSessionGate::Examine(CWorker* candidate, const CEvent& aborted)
{
    RETURN_UNLESS(candidate, Admission::Refused);
    // A candidate that was aborted meanwhile asks nobody to make way for it.
    if (m_startedEvent.LockUnless(aborted) == WaitEnd::Cancelled || aborted.IsSet()) {
        return Admission::Withdrawn;
    }
    if (!MakeWayFor(candidate)) {
        return Admission::Refused;
    }
    if (m_idleEvent.LockUnless(aborted) == WaitEnd::Cancelled) {
        return Admission::Withdrawn;
    }
    m_startedEvent.Reset();
    m_idleEvent.Reset();
    SetCurrent(candidate);
    return Admission::Admitted;
}

// Takes no m_enterLock: a newcomer holds that one while it waits for this very call.
void CSessionGate::Leave()
{
    ClearCurrent();
    SignalStarted();
    m_idleEvent.Set();
}

bool CSessionGate::MakeWayFor(CWorker* candidate)
{
    const CScopedLock lock(m_lock);
    return !m_current || m_current->PreemptBy(candidate);
}

void CSessionGate::SetCurrent(CWorker* worker)
{
    const CScopedLock lock(m_lock);
    m_current = worker;
}

} // namespace vaq
