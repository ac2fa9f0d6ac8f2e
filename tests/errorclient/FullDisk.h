// Makes a write to a file fail as it would on a full disk.
#pragma once

#include "tests/probes/ImportHook.h"

#include <atomic>

namespace vaq::test {

// For its lifetime, fails the one write to a file of this module that comes after as many writes as FailAfter says,
// counted from then. Until FailAfter is called, and after that write, all writes succeed. One at a time.
class CFullDisk
{
public:
    CFullDisk() : m_hook(GetThisModule(), "WriteFile", Write) { s_writesLeft = -1; }

    static void FailAfter(int writes) { s_writesLeft = writes; }

private:
    static BOOL WINAPI Write(HANDLE file, const void* data, DWORD count, DWORD* written, OVERLAPPED* overlapped)
    {
        if (s_writesLeft >= 0 && s_writesLeft-- == 0) {
            SetLastError(ERROR_DISK_FULL);
            return FALSE;
        }
        return REAL("kernel32", WriteFile)(file, data, count, written, overlapped);
    }

    static inline std::atomic<int> s_writesLeft;
    CImportHook m_hook;
};

} // namespace vaq::test
