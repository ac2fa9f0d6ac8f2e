#pragma once

#include "platform/qxWindows.h"

namespace vaq {

// Waits for one handle, and can keep the thread's window messages flowing meanwhile. Window procedures and COM calls
// then run inside the wait, and may re-enter the caller.
class CMessageLock
{
public:
    explicit CMessageLock(bool pumpMessages = false, bool quitOnWmQuit = false)
        : m_pumpMessages(pumpMessages), m_quitOnWmQuit(quitOnWmQuit)
    {
    }

    // Answers as the system's waits do; WAIT_OBJECT_0 + 1 when it stopped at a WM_QUIT, which stays in the queue.
    DWORD Wait(HANDLE handle, DWORD timeoutMs) const;
    DWORD PumpWait(HANDLE handle, DWORD timeoutMs) const;

private:
    bool m_pumpMessages;
    bool m_quitOnWmQuit;
};

} // namespace vaq
