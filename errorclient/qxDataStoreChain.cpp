#include "errorclient/qxDataStore.h"

#include "foundation/base/qxMemory.h"
#include "foundation/base/qxResultMapping.h"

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
        RETURN_UNLESS(Check(TrackFreeSpace(header), ERROR_OUTOFMEMORY), false);
        RETURN_UNLESS(OnRecord(header, hasData ? buffer.GetData() : nullptr), false);
        m_lastRecord = header.Offset;
        RETURN_UNLESS(GetNextRecord(header, header), false);
    }
    return true;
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
    TRACE_UNLESS(TrackFreeSpace(sealed));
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

// A link that skips records counts as none: to merge across it would overwrite them.
bool CDataStore::GetPreviousRecord(const RecordHeader& current, RecordHeader& previous)
{
    RETURN_UNLESS(current.PrevOffset == 0 || ReadRecordHeader(current.PrevOffset, previous), false);
    if (current.PrevOffset == 0 || previous.GetEnd() != current.Offset) {
        previous = {};
    }
    return true;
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
