// Locks and events. They report failure by false and a trace, and never throw.
#pragma once

#include "foundation/base/qxResultMapping.h"
#include "foundation/system/qxAutoHandle.h"

#include <concepts>

namespace vaq {

class CSyncObject : CNonCopyable
{
public:
    virtual ~CSyncObject() = default;

    virtual bool Lock(DWORD timeoutMs, bool pumpMessages) = 0;
    virtual bool Unlock() = 0;
    virtual HANDLE GetHandle() const = 0;
};

// Re-entrant. One that could not be initialised refuses to be entered.
class CCriticalSection final : public CSyncObject
{
public:
    CCriticalSection() { Init(); }
    ~CCriticalSection() override { Delete(); }

    bool Init();
    void Delete();
    bool IsInitialized() const { return m_initialized; }
    bool Enter() { return (m_initialized && TryEnterCriticalSection(&m_cs)) || WaitAndEnter(); }

    // Always waits without a limit and without pumping.
    bool Lock(DWORD timeoutMs, bool pumpMessages) override
    {
        if (timeoutMs != INFINITE || pumpMessages) {
            TRACE_WARNING("A critical section neither times out nor pumps", timeoutMs, pumpMessages);
        }
        return Enter();
    }

    bool Unlock() override
    {
        RETURN_UNLESS(m_initialized, false);
        LeaveCriticalSection(&m_cs);
        return true;
    }

    HANDLE GetHandle() const override;

private:
    bool WaitAndEnter();

    CRITICAL_SECTION m_cs = {};
    bool m_initialized = false;
};

// Holds a lock for its scope. When the lock could not be had, it holds nothing and releases nothing.
template <std::derived_from<CSyncObject> Sync>
class CScopedLock : CNonCopyable
{
public:
    explicit CScopedLock(Sync& sync) : m_pSync(&sync) { Lock(); }
    ~CScopedLock() { Unlock(); }

    bool IsLocked() const { return m_locked; }
    void Lock() { m_locked = m_pSync->Lock(INFINITE, false); }

    bool Unlock()
    {
        m_locked = m_locked && !m_pSync->Unlock();
        return !m_locked;
    }

private:
    Sync* m_pSync;
    bool m_locked = false;
};

class CEvent;

// How a wait that an event may cancel ended.
enum class WaitEnd
{
    Object,    // The object was ready, and is locked: this wins where both were ready.
    Cancelled, // The event was set first; the object is not locked.
    Failed,    // Traced; the object is not locked.
};

// A kernel object that is locked by waiting for it.
class CWaitableObject : public CSyncObject
{
public:
    bool Lock(DWORD timeoutMs, bool pumpMessages) final;
    HANDLE GetHandle() const final { return m_handle.Get(); }

    // Waits without a limit and without pumping, unless `cancel` is set first: WaitUnless for this object.
    WaitEnd LockUnless(const CEvent& cancel);

protected:
    CAutoHandle m_handle;
};

// An unnamed manual-reset event.
class CEvent final : public CWaitableObject
{
public:
    CEvent() = default; // Without a handle, until Create.
    explicit CEvent(bool initiallySet) { Create(initiallySet); }

    bool Create(bool initiallySet);
    bool Set();
    bool Reset();
    bool IsSet() const; // False without a handle.

    // Makes `copy` another handle of this event, which keeps the event while it lives. Traced where that fails: the
    // copy then has no handle.
    bool Duplicate(CEvent& copy) const;
    bool Unlock() override { return true; }
};

// Waits for `object`, of any kind that a wait can watch, without a limit and without pumping, unless `cancel` is set
// first. An event without a handle never cancels.
WaitEnd WaitUnless(HANDLE object, const CEvent& cancel);

// Counts from 0 to 1.
class CSemaphore final : public CWaitableObject
{
public:
    CSemaphore();

    bool Unlock() override;
};

} // namespace vaq
