#include "errorclient/qxDataStore.h"

#include "foundation/base/qxExceptionInfo.h"
#include "foundation/base/qxResultMapping.h"

namespace vaq {
namespace {

// The most data that a new record could have here. Behind a used record it needs a header of its own.
DWORD GetFreeSize(const DataStoreRecordHeader& header)
{
    if (header.IsFree()) {
        return header.Capacity;
    }
    return header.GetSlack() > kRecordHeaderSize ? header.GetSlack() - kRecordHeaderSize : 0;
}

bool CanGrow(const DataStoreRecordHeader& header, ULONGLONG by)
{
    return header.Capacity + by <= MAXDWORD;
}

bool CanAbsorb(const DataStoreRecordHeader& first, const DataStoreRecordHeader& second)
{
    return second.IsFree() && CanGrow(first, second.GetEnd() - second.Offset);
}

} // namespace

// False when memory ran out; the record is then in neither map.
bool CDataStore::TrackFreeSpace(const RecordHeader& header)
{
    UntrackFreeSpace(header);
    if (GetFreeSize(header) == 0) {
        return true;
    }
    return Guard(false, [&] {
        BlocksBySize added = {{GetFreeSize(header), header}};
        BlocksBySize::iterator& entry = m_freeByOffset[header.Offset];
        entry = m_freeBySize.insert(added.extract(added.begin()));
        return true;
    });
}

void CDataStore::UntrackFreeSpace(const RecordHeader& header)
{
    if (const auto entry = m_freeByOffset.extract(header.Offset)) {
        m_freeBySize.erase(entry.mapped());
    }
}

void CDataStore::ResetFreeSpace()
{
    m_freeByOffset.clear();
    m_freeBySize.clear();
    m_lastRecord = 0;
}

// The smallest block that fits, and of those the one that was tracked first.
CDataStore::RecordHeader CDataStore::FindFreeBlock(DWORD size) const
{
    const auto block = m_freeBySize.lower_bound(size);
    return block != m_freeBySize.end() ? block->second : RecordHeader{};
}

// For a record that ceases to exist at its offset.
void CDataStore::Forget(const RecordHeader& header)
{
    UntrackFreeSpace(header);
    if (m_lastRecord == header.Offset) {
        m_lastRecord = 0;
    }
}

bool CDataStore::Coalesce(RecordHeader header)
{
    for (bool changed = true; changed && header.Exists();) {
        RETURN_UNLESS(MergeNeighbours(header, changed), false);
    }
    return true;
}

// Afterwards `header` is the record to go on with.
bool CDataStore::MergeNeighbours(RecordHeader& header, bool& changed)
{
    const RecordHeader before = header;
    RecordHeader previous;
    RecordHeader next;
    RETURN_UNLESS(GetNextRecord(header, next) && GetPreviousRecord(header, previous), false);
    if (CanAbsorb(header, next)) {
        RETURN_UNLESS(Absorb(header, RecordHeader(next), next), false);
    }
    if (previous.IsFree() && CanAbsorb(previous, header)) {
        RETURN_UNLESS(Absorb(previous, header, next), false);
        header = previous;
        RETURN_UNLESS(GetPreviousRecord(header, previous), false);
    }
    if (header.IsFree() && previous.GetSlack() != 0 && CanGrow(header, previous.GetSlack())) {
        RETURN_UNLESS(TakeOverSlack(previous, header, next), false);
    }
    if (!next.Exists() && header.GetSlack() != 0) {
        RETURN_UNLESS(TrimTail(previous, header), false);
    }
    changed = header.Offset != before.Offset || header.Capacity != before.Capacity;
    return true;
}

// `next` receives the record that follows the two.
bool CDataStore::Absorb(RecordHeader& first, const RecordHeader& second, RecordHeader& next)
{
    Forget(second);
    first.Capacity += kRecordHeaderSize + second.Capacity;
    return WriteRecordHeader(first) && GetNextRecord(first, next) && LinkBack(next, first);
}

bool CDataStore::TakeOverSlack(RecordHeader& previous, RecordHeader& header, RecordHeader& next)
{
    Forget(header);
    header.Capacity += previous.GetSlack();
    previous.Capacity = previous.Used;
    header.Offset = previous.GetEnd();
    return WriteRecordHeader(previous) && WriteRecordHeader(header) && LinkBack(next, header);
}

bool CDataStore::TrimTail(const RecordHeader& previous, RecordHeader& header)
{
    if (header.IsFree()) {
        Forget(header);
        RETURN_UNLESS(CheckFile(m_file.SetLength(header.Offset)), false);
        header = previous;
    } else {
        header.Capacity = header.Used;
        RETURN_UNLESS(WriteRecordHeader(header) && CheckFile(m_file.SetLength(header.GetEnd())), false);
    }
    m_lastRecord = header.Offset;
    return true;
}

} // namespace vaq
