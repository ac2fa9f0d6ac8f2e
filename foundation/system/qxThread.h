#pragma once

#include "foundation/system/qxComInitializer.h"
#include "foundation/system/qxSynchronize.h"
#include "platform/qxString.h"

#include <atomic>
#include <memory>

namespace vaq {

struct CThreadOptions
{
    bool m_autoDelete = false;     // The thread deletes its object when it ends.
    bool m_useWin32Thread = false; // CreateThread rather than _beginthreadex.
    bool m_pumpMessages = false;   // While Create and WaitForExit wait.
    ComModel m_comModel = ComModel::None;
    bool m_waitForStart = false; // Create waits for OnInitialize and answers its result.
    CStringW m_name;             // For an attached debugger.
};

// The base of an object that owns one thread at a time.
//
// The thread keeps this module loaded until its very last instruction, so the object may end its life on it. One
// thread at a time calls Create and Stop; any may ask and wait.
class CThread : CNonCopyable
{
public:
    virtual ~CThread();

    // Stops a thread that is still there, and starts a new one.
    bool Create();

    // A thread that has not ended in time is terminated, and the answer is false.
    virtual bool Stop(DWORD timeoutMs);
    virtual bool RequestStop();

    // False only after a time-out. The thread does not wait for itself.
    bool WaitForExit(DWORD timeoutMs);

    // Without a limit, unless `cancel` is set first. With an event that has no handle, this is WaitForExit, and Failed
    // where that answers false; otherwise it is the wait of WaitUnless, which does not pump.
    WaitEnd WaitForExitUnless(const CEvent& cancel) { return WaitForExitUnless(GetThread(), cancel); }

    bool IsRunning() const;
    bool IsCurrentThread() const { return GetCurrentThreadId() == m_threadId && IsRunning(); }
    DWORD GetThreadId() const { return m_threadId; }
    DWORD Resume(); // Answers the previous suspend count.

protected:
    CThread() = default;

    // These run on the new thread, in this order. Run is skipped when OnInitialize answers 0, and a Create that waits
    // for the start then returns only after OnExit.
    virtual DWORD OnInitialize();
    virtual DWORD Run() = 0;
    virtual void OnExit();

    // Runs on the new thread in place of the three above when it could not enter its COM apartment, before a Create
    // that waits for the start returns.
    virtual void OnApartmentFailed(HRESULT) {}

    // The thread's last use of the object, which may destroy it. Runs even when COM could not be initialised.
    virtual void OnThreadEnd();

    // The thread of the last Create, or null. A waiter shares the handle, so that it is not closed under the wait.
    std::shared_ptr<CAutoHandle> GetThread() const;
    // WaitForExitUnless for a thread that GetThread answered earlier, whatever Create has started since.
    WaitEnd WaitForExitUnless(const std::shared_ptr<CAutoHandle>& thread, const CEvent& cancel);

    CThreadOptions m_options;
    CEvent m_stopEvent{false}; // For Run to watch.

private:
    // Shared by a Create that waits for the start and by the new thread, and freed by whichever is done with it last:
    // the object may be gone before that wait ends, and Create is gone when its wait fails.
    struct Startup
    {
        CEvent m_startedEvent;
        DWORD m_initResult = 0; // Written before the event is set.
    };

    static DWORD WINAPI Win32ThreadProc(void* object);
    static unsigned WINAPI CrtThreadProc(void* object);
    [[noreturn]] static void ThreadMain(CThread* thread);

    bool StartSuspended(std::shared_ptr<Startup> startup);
    DWORD ThreadBody();
    void ReportStart(DWORD initResult);

    void SetThread(std::shared_ptr<CAutoHandle> thread);

    mutable CCriticalSection m_threadLock;
    std::shared_ptr<CAutoHandle> m_thread; // Guarded by m_threadLock.
    std::atomic<DWORD> m_threadId = 0;
    std::shared_ptr<Startup> m_startup; // Handed to the thread that is about to start.
};

} // namespace vaq
