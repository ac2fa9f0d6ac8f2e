#pragma once

#include "foundation/system/qxAutoHandle.h"

namespace vaq {

// One open file. A read or a write succeeds only when all of its bytes moved. No buffer and no lock.
class CFile
{
public:
    // As CreateFileW. After success the thread's last error still tells whether the file existed.
    bool Open(const wchar_t* path, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security, DWORD disposition,
              DWORD flagsAndAttributes);
    bool Close();

    bool IsOpen() const { return m_handle.IsValid(); }
    HANDLE GetHandle() const { return m_handle.Get(); }

    bool Read(void* buffer, DWORD count);
    bool Write(const void* data, DWORD count);
    bool Seek(ULONGLONG position);
    bool GetPosition(ULONGLONG* position);
    bool GetSize(ULONGLONG* size);
    bool SetLength(ULONGLONG length); // Leaves the position at the new end.

    // The Win32 error of the last failure; 0 after a read that only met the end of the file, and after a seek to a
    // position whose low part has all bits set.
    DWORD GetLastError() const { return m_lastError; }

private:
    bool Check(bool succeeded);
    bool CheckTransfer(bool succeeded, DWORD moved, DWORD count);

    CAutoHandle m_handle;
    DWORD m_lastError = ERROR_SUCCESS;
};

// The CRC-32 of `length` bytes from offset 32, which is where a record file keeps its user header.
bool Crc32OfFile(CFile& file, DWORD length, DWORD* crc);

} // namespace vaq
