#pragma once

#include "foundation/system/qxSynchronize.h"
#include "platform/qxRefPtr.h"

namespace vaq {

class CWorker;

// Lets one session run at a time. A newcomer is not queued: once the holder's session has started, the newcomer either
// displaces it, by a strictly higher priority, or is refused. The waits have no limit.
//
// Lock order: m_enterLock, m_lock, then the holder's own locks.
class CSessionGate
{
public:
    CSessionGate();
    ~CSessionGate();

    bool IsInitialized() const { return m_lock.IsInitialized() && m_enterLock.IsInitialized(); }

    // After true the candidate holds the gate, and must leave it.
    bool Enter(CWorker* candidate);
    void Leave();

    // The holder's session has started, and so can be aborted.
    void SignalStarted() { m_startedEvent.Set(); }
    void WaitUntilStarted() { m_startedEvent.Lock(INFINITE, false); }

private:
    bool MakeWayFor(CWorker* candidate);
    void SetCurrent(CWorker* worker);
    void ClearCurrent() { SetCurrent(nullptr); }

    CCriticalSection m_lock;
    CCriticalSection m_enterLock; // Candidates are examined one at a time.
    CEvent m_startedEvent{true};  // Clear from a session's entry until it starts or leaves.
    CEvent m_idleEvent{true};     // Clear from a session's entry until it leaves.
    CRefPtr<CWorker> m_current;   // Guarded by m_lock.
};

} // namespace vaq
