#include "foundation/system/qxMessageLock.h"

#include "foundation/base/qxExceptionInfo.h"

#include <optional>

namespace vaq {
namespace {

constexpr DWORD kInputWaiting = WAIT_OBJECT_0 + 1;
constexpr DWORD kAllInput = 0x4FF; // QS_ALLINPUT, which later headers widen.

// The time-outs 0 and INFINITE never run out: they are handed to the system as they are.
class CDeadline
{
public:
    explicit CDeadline(DWORD timeoutMs) : m_timeoutMs(timeoutMs) {}

    std::optional<DWORD> GetTimeLeft() const
    {
        if (m_timeoutMs == 0 || m_timeoutMs == INFINITE) {
            return m_timeoutMs;
        }
        const DWORD elapsed = GetTickCount() - m_start;
        return elapsed < m_timeoutMs ? std::optional(m_timeoutMs - elapsed) : std::nullopt;
    }

private:
    DWORD m_start = GetTickCount();
    DWORD m_timeoutMs;
};

void DispatchNext(HWND window)
{
    const bool wide = !window || IsWindowUnicode(window);
    MSG message = {};
    if ((wide ? GetMessageW : GetMessageA)(&message, nullptr, 0, 0) <= 0 && message.message != WM_QUIT) {
        TRACE_ERROR("The message could not be taken", GetLastError());
    }
    TranslateMessage(&message);
    (wide ? DispatchMessageW : DispatchMessageA)(&message);
}

// Answers the wait's result if it is decided before the queue is empty.
std::optional<DWORD> DrainQueue(HANDLE handle, const CDeadline& deadline, bool quitOnWmQuit)
{
    for (MSG head; PeekMessageW(&head, nullptr, 0, 0, PM_NOREMOVE);) {
        if (head.message == WM_QUIT && quitOnWmQuit) {
            return kInputWaiting;
        }
        DispatchNext(head.hwnd);
        const DWORD polled = WaitForMultipleObjects(1, &handle, FALSE, 0);
        if (polled == WAIT_OBJECT_0 || polled == WAIT_ABANDONED_0) {
            return polled;
        }
        if (!deadline.GetTimeLeft()) {
            return WAIT_TIMEOUT;
        }
    }
    return std::nullopt;
}

} // namespace

DWORD CMessageLock::Wait(HANDLE handle, DWORD timeoutMs) const
{
    return m_pumpMessages ? PumpWait(handle, timeoutMs) : WaitForMultipleObjectsEx(1, &handle, FALSE, timeoutMs, FALSE);
}

DWORD CMessageLock::PumpWait(HANDLE handle, DWORD timeoutMs) const
{
    return Guard(WAIT_FAILED, [&]() -> DWORD {
        const CDeadline deadline(timeoutMs);
        while (const std::optional<DWORD> left = deadline.GetTimeLeft()) {
            const DWORD result = MsgWaitForMultipleObjectsEx(1, &handle, *left, kAllInput, 0);
            if (result != kInputWaiting) {
                if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED_0 && result != WAIT_TIMEOUT) {
                    TRACE_ERROR("The wait ended unexpectedly", result, GetLastError());
                }
                return result;
            }
            if (const std::optional<DWORD> decided = DrainQueue(handle, deadline, m_quitOnWmQuit)) {
                return *decided;
            }
        }
        return WAIT_TIMEOUT;
    });
}

} // namespace vaq
