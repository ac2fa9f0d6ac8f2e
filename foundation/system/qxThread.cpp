#include "foundation/system/qxThread.h"

#include "foundation/base/qxResultMapping.h"
#include "foundation/base/qxStringConvert.h"
#include "foundation/system/qxMessageLock.h"

#include <process.h>
#include <utility>

namespace vaq {
namespace {

constexpr DWORD kFailed = 0xFFFFFFFF; // As an exit code and as a suspend count.

// The debuggers' convention for naming a thread.
void RaiseThreadName(const char* name)
{
    constexpr DWORD kThreadNameException = 0x406D1388;
    const struct
    {
        DWORD type;
        const char* name;
        DWORD threadId;
        DWORD flags;
    } info = {0x1000, name, /*the calling thread*/ 0xFFFFFFFF, 0};

    __try {
        RaiseException(kThreadNameException, 0, sizeof info / sizeof(ULONG_PTR),
                       reinterpret_cast<const ULONG_PTR*>(&info));
    } __except (EXCEPTION_EXECUTE_HANDLER) {
    }
}

void AnnounceName(const CStringW& name)
{
    constexpr DWORD kDebuggerSettleMs = 10;
    if (CStringA narrow; !name.IsEmpty() && IsDebuggerPresent() && StringConvert::ToAnsi(name, narrow)) {
        Sleep(kDebuggerSettleMs);
        RaiseThreadName(narrow);
    }
}

bool PinThisModule()
{
    HMODULE module = nullptr;
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<const wchar_t*>(GetThisModule()),
                              &module);
}

} // namespace

CThread::~CThread()
{
    if (!m_options.m_autoDelete) {
        CThread::Stop(INFINITE);
    }
}

bool CThread::Create()
{
    Stop(INFINITE);
    SetThread(nullptr);
    m_stopEvent.Reset();

    const bool pumpMessages = m_options.m_pumpMessages;
    std::shared_ptr<Startup> startup;
    if (m_options.m_waitForStart) {
        startup = Guard(nullptr, [] { return std::make_shared<Startup>(); });
        RETURN_UNLESS(startup && startup->m_startedEvent.Create(false), false);
    }
    RETURN_UNLESS(StartSuspended(startup), false);

    Resume(); // From here on the object may be gone.
    if (startup) {
        // When this wait fails, the thread still goes on, and reports to the record that it shares.
        RETURN_UNLESS(startup->m_startedEvent.Lock(INFINITE, pumpMessages), false);
        RETURN_UNLESS(startup->m_initResult != 0, false);
    }
    return true;
}

bool CThread::Stop(DWORD timeoutMs)
{
    const std::shared_ptr<CAutoHandle> thread = GetThread();
    bool ended = true;
    if (IsRunning()) {
        RequestStop();
        ended = WaitForExit(timeoutMs);
    }
    if (!ended) {
        // Its pin on the module stays: whatever it was in the middle of may still point here.
        TRACE_ERROR("The thread did not stop, and is terminated", GetThreadId());
        TerminateThread(thread->Get(), kFailed);
    }
    SetThread(nullptr);
    return ended;
}

bool CThread::RequestStop()
{
    // A suspended thread could not see the request.
    DWORD suspendCount = 0;
    do {
        suspendCount = Resume();
    } while (suspendCount >= 2 && suspendCount != kFailed);
    return m_stopEvent.Set();
}

bool CThread::WaitForExit(DWORD timeoutMs)
{
    const std::shared_ptr<CAutoHandle> thread = GetThread();
    if (!thread || IsCurrentThread()) {
        return true;
    }
    return CMessageLock(m_options.m_pumpMessages).Wait(thread->Get(), timeoutMs) != WAIT_TIMEOUT;
}

// A later thread starts only once the earlier one has ended, so a thread that runs this wait on itself is the last one.
WaitEnd CThread::WaitForExitUnless(const std::shared_ptr<CAutoHandle>& thread, const CEvent& cancel)
{
    if (!thread || IsCurrentThread()) {
        return WaitEnd::Object;
    }
    if (!cancel.GetHandle()) {
        const bool ended = CMessageLock(m_options.m_pumpMessages).Wait(thread->Get(), INFINITE) != WAIT_TIMEOUT;
        return ended ? WaitEnd::Object : WaitEnd::Failed;
    }
    if (m_options.m_pumpMessages) {
        TRACE_WARNING("A wait that an event may cancel does not pump");
    }
    return WaitUnless(thread->Get(), cancel);
}

bool CThread::IsRunning() const
{
    const std::shared_ptr<CAutoHandle> thread = GetThread();
    return thread && WaitForSingleObject(thread->Get(), 0) == WAIT_TIMEOUT;
}

DWORD CThread::Resume()
{
    const std::shared_ptr<CAutoHandle> thread = GetThread();
    RETURN_UNLESS(thread && IsRunning(), kFailed);
    return ResumeThread(thread->Get());
}

DWORD CThread::OnInitialize()
{
    TRACE_VERBOSE("The thread starts", GetThreadId());
    return 1;
}

void CThread::OnExit()
{
    TRACE_VERBOSE("The thread ends", GetThreadId());
}

void CThread::OnThreadEnd()
{
    if (m_options.m_autoDelete) {
        delete this;
    }
}

DWORD CThread::Win32ThreadProc(void* object)
{
    ThreadMain(static_cast<CThread*>(object));
}

unsigned CThread::CrtThreadProc(void* object)
{
    ThreadMain(static_cast<CThread*>(object));
}

// The system's C runtime frees its per-thread data however a thread exits, so both kinds of thread can end this way.
void CThread::ThreadMain(CThread* thread)
{
    const DWORD exitCode = thread->ThreadBody();
    thread->OnThreadEnd();
    FreeLibraryAndExitThread(GetThisModule(), exitCode);
}

bool CThread::StartSuspended(std::shared_ptr<Startup> startup)
{
    const auto thread = Guard(nullptr, [] { return std::make_shared<CAutoHandle>(); });
    RETURN_UNLESS(thread && PinThisModule(), false);
    m_startup = std::move(startup);

    if (m_options.m_useWin32Thread) {
        DWORD id = 0;
        thread->Attach(CreateThread(nullptr, 0, Win32ThreadProc, this, CREATE_SUSPENDED, &id));
        m_threadId = id;
    } else {
        unsigned id = 0;
        thread->Attach(
            reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, CrtThreadProc, this, CREATE_SUSPENDED, &id)));
        m_threadId = id;
    }
    if (!thread->IsValid()) {
        TRACE_ERROR("No thread", GetLastError());
        m_startup.reset();
        FreeLibrary(GetThisModule());
        return false;
    }
    SetThread(thread);
    return true;
}

// A Create that waits for the start and hears of a failure hands the object back to its caller, who may destroy it: so
// the start is reported only once no hook runs on it any more.
DWORD CThread::ThreadBody()
{
    CComInitializer com;
    if (const HRESULT hr = com.Initialize(m_options.m_comModel); FAILED(hr)) {
        OnApartmentFailed(hr);
        ReportStart(0);
        return kFailed;
    }
    AnnounceName(m_options.m_name);

    const DWORD initResult = OnInitialize();
    if (initResult == 0) {
        TRACE_ERROR("The thread did not initialise");
        RequestStop();
        OnExit();
        ReportStart(0);
        return kFailed;
    }
    ReportStart(initResult);
    const DWORD exitCode = Run();
    OnExit();
    return exitCode;
}

void CThread::ReportStart(DWORD initResult)
{
    if (const std::shared_ptr<Startup> startup = std::exchange(m_startup, nullptr)) {
        startup->m_initResult = initResult;
        startup->m_startedEvent.Set();
    }
}

std::shared_ptr<CAutoHandle> CThread::GetThread() const
{
    const CScopedLock lock(m_threadLock);
    return m_thread;
}

void CThread::SetThread(std::shared_ptr<CAutoHandle> thread)
{
    const CScopedLock lock(m_threadLock);
    m_thread.swap(thread);
}

} // namespace vaq
