#include "errorclient/qxDataStore.h"

#include "foundation/base/qxExceptionInfo.h"
#include "foundation/base/qxMemory.h"
#include "foundation/base/qxResultMapping.h"

#include <iterator>

namespace vaq {

bool CDataStore::EnumerateRecords(bool withData)
{
    ResetFreeSpace();
    CMemory buffer;
    RecordHeader header;
    RETURN_UNLESS(GetFirstRecord(header), false);
    while (header.Exists()) {
        const bool hasData = withData && !header.IsFree();
        if (hasData) {
            RETURN_UNLESS(Check(header.Used <= buffer.GetSize() || buffer.AllocateNew(header.Used), ERROR_OUTOFMEMORY),
                          false);
            RETURN_UNLESS(ReadData(header, buffer.GetData(), header.Used), false);
        }
        RETURN_UNLESS(Check(Learn(header), ERROR_OUTOFMEMORY), false);
        RETURN_UNLESS(OnRecord(header, hasData ? buffer.GetData() : nullptr), false);
        m_lastRecord = header.Offset;
        RETURN_UNLESS(GetNextRecord(header, header), false);
    }
    return true;
}

// The record is of the chain; its free space, if any, is there to take.
bool CDataStore::Learn(const RecordHeader& header)
{
    const bool tracked = TrackFreeSpace(header);
    return Guard(false, [&] {
        m_records.insert(header.Offset);
        return tracked;
    });
}

// What is known of the file is learnt from it again, as it is once a rearrangement has failed part of the way: the
// headers that it wrote may tell of records that never joined the chain. Should this walk fail, nothing is known, which
// costs only the reuse of space until the next Open; every record is then walked to from the first.
void CDataStore::Relearn()
{
    const DWORD error = m_lastError;
    ResetFreeSpace();
    RecordHeader header;
    bool walking = GetFirstRecord(header);
    for (; walking && header.Exists(); walking = GetNextRecord(header, header)) {
        TRACE_UNLESS(Learn(header));
        m_lastRecord = header.Offset;
    }
    if (!walking) {
        ResetFreeSpace();
    }
    m_lastError = error;
}

bool CDataStore::Rearranged(bool succeeded)
{
    if (!succeeded) {
        Relearn();
    }
    return succeeded;
}

// What is read here is not tracked as free space: the offset may be a stale one, and the header of a record that was
// merged away lies there still, valid but for its place.
bool CDataStore::ReadRecordHeader(ULONGLONG offset, RecordHeader& header)
{
    ULONGLONG fileSize = 0;
    RETURN_UNLESS(CheckFile(m_file.GetSize(&fileSize)), false);
    return Check(offset >= GetRecordsStart() && offset <= fileSize && fileSize - offset >= sizeof header,
                 ERROR_FILE_CORRUPT) &&
           ReadAt(offset, &header, sizeof header) &&
           Check(IsSealed(header) && header.Offset == offset && header.Used <= header.Capacity &&
                     header.GetEnd() <= fileSize && header.PrevOffset < offset &&
                     offset - header.PrevOffset >= sizeof header,
                 ERROR_FILE_CORRUPT);
}

// Space that there is no memory to track merely lies idle until the next Open. To stop for it would break the chain.
bool CDataStore::WriteRecordHeader(const RecordHeader& header)
{
    const RecordHeader sealed = Sealed(header);
    RETURN_UNLESS(WriteAt(sealed.Offset, &sealed, sizeof sealed), false);
    TRACE_UNLESS(Learn(sealed));
    return true;
}

bool CDataStore::GetFirstRecord(RecordHeader& first)
{
    first = {};
    ULONGLONG fileSize = 0;
    return CheckFile(m_file.GetSize(&fileSize)) &&
           (fileSize == GetRecordsStart() || ReadRecordHeader(GetRecordsStart(), first));
}

// One stray byte at the end of the file is let pass. `next` may be `current`.
bool CDataStore::GetNextRecord(const RecordHeader& current, RecordHeader& next)
{
    const ULONGLONG offset = current.GetEnd();
    next = {};
    ULONGLONG fileSize = 0;
    return CheckFile(m_file.GetSize(&fileSize)) && (offset + 1 >= fileSize || ReadRecordHeader(offset, next));
}

// The record that ends where this one begins. The link back is not followed: a rearrangement that failed part of the
// way leaves it naming a record further back, which later ones may merge away or move, and damage may make it name a
// header in another record's data. The chain alone says which record is before.
bool CDataStore::GetPreviousRecord(const RecordHeader& current, RecordHeader& previous)
{
    previous = {};
    return current.Offset == GetRecordsStart() || (FindChainRecord(current.Offset - 1, previous) &&
                                                   Check(previous.GetEnd() == current.Offset, ERROR_FILE_CORRUPT));
}

bool CDataStore::ReadChainRecord(ULONGLONG offset, RecordHeader& header)
{
    return FindChainRecord(offset, header) && Check(header.Offset == offset, ERROR_FILE_CORRUPT);
}

// The record that holds the byte at the offset, walked to from the nearest record known before it. A header that the
// walk steps over is none of the chain, however valid it looks: it lies in a record's data, or its record has gone.
bool CDataStore::FindChainRecord(ULONGLONG offset, RecordHeader& header)
{
    const auto known = m_records.upper_bound(offset);
    RETURN_UNLESS(known != m_records.begin() ? ReadRecordHeader(*std::prev(known), header) : GetFirstRecord(header),
                  false);
    while (header.Exists() && header.GetEnd() <= offset) {
        RETURN_UNLESS(GetNextRecord(header, header), false);
    }
    return Check(header.Exists(), ERROR_FILE_CORRUPT);
}

bool CDataStore::GetLastRecord(RecordHeader& last)
{
    RecordHeader next;
    RETURN_UNLESS(m_lastRecord != 0 ? ReadRecordHeader(m_lastRecord, next) : GetFirstRecord(next), false);
    for (last = {}; next.Exists();) {
        last = next;
        RETURN_UNLESS(GetNextRecord(last, next), false);
    }
    return true;
}

// Tells the next record, if there is one, which record is before it now.
bool CDataStore::LinkBack(RecordHeader& next, const RecordHeader& previous)
{
    if (!next.Exists()) {
        return true;
    }
    next.PrevOffset = previous.Offset;
    return WriteRecordHeader(next);
}

} // namespace vaq
