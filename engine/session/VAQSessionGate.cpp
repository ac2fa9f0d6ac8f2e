#include "engine/session/VAQSessionGate.h"

#include "engine/session/VAQWorker.h"

namespace vaq {

CSessionGate::CSessionGate() = default;
CSessionGate::~CSessionGate() = default;

bool CSessionGate::Enter(CWorker* candidate)
{
    const CScopedLock lock(m_enterLock);
    RETURN_UNLESS(candidate, false);
    WaitUntilStarted();
    if (!MakeWayFor(candidate)) {
        return false;
    }
    m_idleEvent.Lock(INFINITE, false);
    m_startedEvent.Reset();
    m_idleEvent.Reset();
    SetCurrent(candidate);
    return true;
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
