#include "foundation/system/qxSynchronize.h"

#include "foundation/system/qxMessageLock.h"

#include <iterator>

namespace vaq {
namespace {

// Older systems raise STATUS_NO_MEMORY from the critical-section functions.
bool CallUnlessOutOfMemory(void(WINAPI* function)(CRITICAL_SECTION*), CRITICAL_SECTION* section)
{
    __try {
        function(section);
        return true;
    } __except (GetExceptionCode() == STATUS_NO_MEMORY ? EXCEPTION_EXECUTE_HANDLER : EXCEPTION_CONTINUE_SEARCH) {
        TRACE_ERROR("A critical section ran out of memory", STATUS_NO_MEMORY);
        return false;
    }
}

} // namespace

bool CCriticalSection::Init()
{
    Delete();
    m_initialized = CallUnlessOutOfMemory(InitializeCriticalSection, &m_cs);
    return m_initialized;
}

void CCriticalSection::Delete()
{
    if (m_initialized) {
        m_initialized = false;
        DeleteCriticalSection(&m_cs);
    }
}

bool CCriticalSection::WaitAndEnter()
{
    RETURN_UNLESS(m_initialized, false);
    return CallUnlessOutOfMemory(EnterCriticalSection, &m_cs);
}

HANDLE CCriticalSection::GetHandle() const
{
    TRACE_ERROR("A critical section has no handle");
    return nullptr;
}

bool CWaitableObject::Lock(DWORD timeoutMs, bool pumpMessages)
{
    RETURN_UNLESS(m_handle.IsValid(), false);
    return CMessageLock(pumpMessages).Wait(m_handle.Get(), timeoutMs) == WAIT_OBJECT_0;
}

WaitEnd CWaitableObject::LockUnless(const CEvent& cancel)
{
    return WaitUnless(m_handle.Get(), cancel);
}

WaitEnd WaitUnless(HANDLE object, const CEvent& cancel)
{
    const HANDLE handles[] = {object, cancel.GetHandle()};
    const DWORD count = handles[1] ? std::size(handles) : 1;
    switch (const DWORD result = WaitForMultipleObjectsEx(count, handles, FALSE, INFINITE, FALSE)) {
    case WAIT_OBJECT_0:
        return WaitEnd::Object;
    case WAIT_OBJECT_0 + 1:
        return WaitEnd::Cancelled;
    default:
        TRACE_ERROR("The wait failed", result, GetLastError());
        return WaitEnd::Failed;
    }
}

bool CEvent::Create(bool initiallySet)
{
    m_handle.CloseQuietly();
    m_handle.Attach(CreateEventW(nullptr, /*bManualReset=*/TRUE, initiallySet, nullptr));
    if (!m_handle.IsValid()) {
        TRACE_ERROR("No event", GetLastError());
    }
    return m_handle.IsValid();
}

bool CEvent::Set()
{
    RETURN_UNLESS(m_handle.IsValid(), false);
    return SetEvent(m_handle.Get());
}

bool CEvent::Reset()
{
    RETURN_UNLESS(m_handle.IsValid(), false);
    return ResetEvent(m_handle.Get());
}

bool CEvent::IsSet() const
{
    return m_handle.IsValid() && WaitForSingleObject(m_handle.Get(), 0) == WAIT_OBJECT_0;
}

bool CEvent::Duplicate(CEvent& copy) const
{
    copy.m_handle.CloseQuietly();
    RETURN_UNLESS(m_handle.IsValid(), false);
    HANDLE handle = nullptr;
    const HANDLE process = GetCurrentProcess();
    if (!DuplicateHandle(process, m_handle.Get(), process, &handle, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        TRACE_ERROR("The event could not be duplicated", GetLastError());
        return false;
    }
    copy.m_handle.Attach(handle);
    return true;
}

CSemaphore::CSemaphore()
{
    m_handle.Attach(CreateSemaphoreW(nullptr, 0, 1, nullptr));
    if (!m_handle.IsValid()) {
        TRACE_ERROR("No semaphore", GetLastError());
    }
}

bool CSemaphore::Unlock()
{
    RETURN_UNLESS(m_handle.IsValid(), false);
    return ReleaseSemaphore(m_handle.Get(), 1, nullptr);
}

} // namespace vaq
