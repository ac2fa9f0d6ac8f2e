#include "errorclient/qxDataStore.h"

#include "foundation/base/qxResultMapping.h"

namespace vaq {
namespace {

constexpr DWORD kWriteAccess = GENERIC_WRITE | FILE_WRITE_DATA;

} // namespace

bool CDataStore::Open(const wchar_t* path, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                      DWORD disposition, DWORD flagsAndAttributes)
{
    const CScopedLock lock(m_lock);
    Close();
    if (!Check(disposition >= CREATE_NEW && disposition <= TRUNCATE_EXISTING, ERROR_INVALID_PARAMETER) ||
        !CheckFile(m_file.Open(path, access, shareMode, security, disposition, flagsAndAttributes))) {
        return false;
    }
    const bool exists = disposition == OPEN_ALWAYS ? ::GetLastError() != ERROR_SUCCESS : disposition == OPEN_EXISTING;
    m_writable = (access & kWriteAccess) != 0;
    if (!(exists ? LoadExisting() : Format()) || (m_writable && !MarkAsInUse())) {
        Release();
        if (disposition == CREATE_NEW) {
            TRACE_UNLESS(DeleteFileW(path));
        }
        return false;
    }
    return true;
}

bool CDataStore::Close()
{
    const CScopedLock lock(m_lock);
    const bool closedCleanly = !m_writable || MarkAsClosed();
    Release();
    m_lastError = ERROR_SUCCESS;
    return closedCleanly;
}

bool CDataStore::IsOpen() const
{
    const CScopedLock lock(m_lock);
    return m_file.IsOpen();
}

bool CDataStore::IsWritable() const
{
    const CScopedLock lock(m_lock);
    return m_writable;
}

DWORD CDataStore::GetLastError() const
{
    const CScopedLock lock(m_lock);
    return m_lastError;
}

void CDataStore::DisableDataCrc()
{
    const CScopedLock lock(m_lock);
    m_dataCrcOn = false;
}

bool CDataStore::ReadUserHeader(void* buffer)
{
    const CScopedLock lock(m_lock);
    return Check(buffer && m_userHeaderSize >= kUserHeaderSize, ERROR_INVALID_PARAMETER) &&
           ReadAt(kUserHeaderOffset, buffer, kUserHeaderSize);
}

bool CDataStore::WriteUserHeader(const void* data)
{
    const CScopedLock lock(m_lock);
    return Check(data && m_userHeaderSize >= kUserHeaderSize, ERROR_INVALID_PARAMETER) &&
           WriteAt(kUserHeaderOffset, data, kUserHeaderSize);
}

bool CDataStore::OnLoad()
{
    DataStoreFileHeader header;
    RETURN_UNLESS(ReadFileHeader(header), false);
    if (DWORD crc = 0; m_dataCrcOn && m_userHeaderSize != 0 && header.UserHeaderCrc != 0) {
        RETURN_UNLESS(CheckFile(Crc32OfFile(m_file, m_userHeaderSize, &crc)), false);
        RETURN_UNLESS(Check(crc == header.UserHeaderCrc, ERROR_FILE_CORRUPT), false);
    }
    return EnumerateRecords(/*withData=*/true);
}

bool CDataStore::Format()
{
    constexpr BYTE kEmptyUserHeader[kUserHeaderSize] = {};
    m_userHeaderSize = kUserHeaderSize;
    return WriteFileHeader({.UserHeaderSize = kUserHeaderSize}) && WriteUserHeader(kEmptyUserHeader);
}

bool CDataStore::LoadExisting()
{
    DataStoreFileHeader header;
    RETURN_UNLESS(ReadFileHeader(header), false);
    m_userHeaderSize = header.UserHeaderSize;
    return OnLoad();
}

// Should this writer never get to close the file, no stale size or checksum keeps it from being opened again.
bool CDataStore::MarkAsInUse()
{
    DataStoreFileHeader header;
    RETURN_UNLESS(ReadFileHeader(header), false);
    header.CleanSize = 0;
    header.UserHeaderCrc = 0;
    return WriteFileHeader(header);
}

bool CDataStore::MarkAsClosed()
{
    DataStoreFileHeader header;
    return ReadFileHeader(header) && CheckFile(m_file.GetSize(&header.CleanSize)) &&
           CheckFile(Crc32OfFile(m_file, m_dataCrcOn ? m_userHeaderSize : 0, &header.UserHeaderCrc)) &&
           WriteFileHeader(header);
}

// Lets go of the file without writing to it.
void CDataStore::Release()
{
    m_userHeaderSize = 0;
    m_writable = false;
    ResetFreeSpace();
    m_file.Close();
}

bool CDataStore::ReadFileHeader(DataStoreFileHeader& header)
{
    ULONGLONG fileSize = 0;
    return CheckFile(m_file.GetSize(&fileSize)) && Check(fileSize >= sizeof header, ERROR_FILE_CORRUPT) &&
           ReadAt(0, &header, sizeof header) &&
           Check(IsSealed(header) && (header.CleanSize == 0 || header.CleanSize == fileSize) &&
                     header.UserHeaderSize <= fileSize - kUserHeaderOffset,
                 ERROR_FILE_CORRUPT);
}

bool CDataStore::WriteFileHeader(const DataStoreFileHeader& header)
{
    const DataStoreFileHeader sealed = Sealed(header);
    return WriteAt(0, &sealed, sizeof sealed);
}

bool CDataStore::ReadAt(ULONGLONG position, void* buffer, DWORD count)
{
    return CheckFile(m_file.Seek(position) && m_file.Read(buffer, count));
}

bool CDataStore::WriteAt(ULONGLONG position, const void* data, DWORD count)
{
    return CheckFile(m_file.Seek(position) && m_file.Write(data, count));
}

bool CDataStore::Check(bool condition, DWORD error)
{
    if (!condition) {
        TRACE_ERROR("The record file failed", error);
        m_lastError = error;
    }
    return condition;
}

} // namespace vaq
