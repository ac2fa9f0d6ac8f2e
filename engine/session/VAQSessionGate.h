#pragma once

#include "foundation/system/qxSynchronize.h"
#include "platform/qxRefPtr.h"

namespace vaq {

class CWorker;

// Lets one session run at a time. A newcomer is not queued: once the holder's session has started, the newcomer either
// displaces it, by a strictly higher priority, or is refused, unless the holder was displaced already and is on its way
// out. The waits have no limit, but each of them ends when the newcomer's own worker is aborted: what it waits for may
// be held up by another session or by a host's call-back, from which that very worker may be stopped.
//
// Lock order: m_enterLock, m_lock, then the holder's own locks.
class CSessionGate
{
public:
    enum class Admission
    {
        Admitted,  // It holds the gate, and must leave it.
        Refused,   // Another session holds the gate, and keeps it.
        Withdrawn, // Its worker was aborted while it waited. It never held the gate.
    };

    CSessionGate();
    ~CSessionGate();

    bool IsInitialized() const { return m_lock.IsInitialized() && m_enterLock.GetHandle(); }

    // `aborted` is the candidate's own, set when its worker is aborted.
    Admission Enter(CWorker* candidate, const CEvent& aborted);
    void Leave();

    // The holder's session has started, and so can be aborted.
    void SignalStarted() { m_startedEvent.Set(); }

private:
    class CEnterLockHold;

    Admission Examine(CWorker* candidate, const CEvent& aborted);
    bool MakeWayFor(CWorker* candidate);
    void SetCurrent(CWorker* worker);
    void ClearCurrent() { SetCurrent(nullptr); }

    CCriticalSection m_lock;
    CSemaphore m_enterLock;      // Candidates are examined one at a time. A semaphore, since its wait can be cancelled.
    CEvent m_startedEvent{true}; // Clear from a session's entry until it starts or leaves.
    CEvent m_idleEvent{true};    // Clear from a session's entry until it leaves.
    CRefPtr<CWorker> m_current;  // Guarded by m_lock.
};

} // namespace vaq
