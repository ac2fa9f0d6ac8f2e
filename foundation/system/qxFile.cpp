#include "foundation/system/qxFile.h"

#include "foundation/base/qxCrc32.h"
#include "foundation/base/qxResultMapping.h"

#include <algorithm>

namespace vaq {

bool CFile::Open(const wchar_t* path, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security, DWORD disposition,
                 DWORD flagsAndAttributes)
{
    if (!path || *path == L'\0') {
        TRACE_ERROR("No path");
        m_lastError = ERROR_INVALID_PARAMETER;
        return false;
    }
    Close();
    m_handle.Attach(CreateFileW(path, access, shareMode, security, disposition, flagsAndAttributes, nullptr));
    if (!IsOpen()) {
        m_lastError = ::GetLastError();
        TRACE_ERROR("The file did not open", path, m_lastError);
    }
    return IsOpen();
}

bool CFile::Close()
{
    if (!m_handle.Close()) {
        *m_handle.GetAddress() = nullptr;
    }
    return true;
}

bool CFile::Read(void* buffer, DWORD count)
{
    DWORD moved = 0;
    const bool succeeded = ReadFile(GetHandle(), buffer, count, &moved, nullptr);
    return CheckTransfer(succeeded, moved, count);
}

bool CFile::Write(const void* data, DWORD count)
{
    DWORD moved = 0;
    const bool succeeded = WriteFile(GetHandle(), data, count, &moved, nullptr);
    return CheckTransfer(succeeded, moved, count);
}

// A low part with all bits set is how the platform marks a failed move, so a caller that tells the two apart by the
// error must find none after a real position of that form.
bool CFile::Seek(ULONGLONG position)
{
    const bool moved =
        Check(SetFilePointerEx(GetHandle(), {.QuadPart = static_cast<LONGLONG>(position)}, nullptr, FILE_BEGIN));
    if (moved && static_cast<DWORD>(position) == INVALID_SET_FILE_POINTER) {
        m_lastError = ERROR_SUCCESS;
    }
    return moved;
}

bool CFile::GetPosition(ULONGLONG* position)
{
    LARGE_INTEGER current = {};
    const bool succeeded = Check(SetFilePointerEx(GetHandle(), {}, &current, FILE_CURRENT));
    *position = succeeded ? current.QuadPart : 0;
    return succeeded;
}

bool CFile::GetSize(ULONGLONG* size)
{
    LARGE_INTEGER current = {};
    const bool succeeded = Check(GetFileSizeEx(GetHandle(), &current));
    *size = succeeded ? current.QuadPart : 0;
    return succeeded;
}

bool CFile::SetLength(ULONGLONG length)
{
    return Seek(length) && Check(SetEndOfFile(GetHandle()));
}

bool CFile::Check(bool succeeded)
{
    if (!succeeded) {
        m_lastError = ::GetLastError();
        TRACE_ERROR("A file operation failed", m_lastError);
    }
    return succeeded;
}

// A call that succeeded short leaves no error of its own, and an older one would mislead.
bool CFile::CheckTransfer(bool succeeded, DWORD moved, DWORD count)
{
    if (succeeded && moved != count) {
        SetLastError(ERROR_SUCCESS);
    }
    return Check(succeeded && moved == count);
}

bool Crc32OfFile(CFile& file, DWORD length, DWORD* crc)
{
    constexpr ULONGLONG kStart = 32;
    BYTE chunk[8192];
    *crc = 0;
    for (DWORD done = 0; done < length;) {
        const DWORD count = std::min<DWORD>(length - done, sizeof chunk);
        RETURN_UNLESS(file.Seek(kStart + done) && file.Read(chunk, count), false);
        *crc = Crc32(chunk, count, *crc);
        done += count;
    }
    return true;
}

} // namespace vaq
