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

// A slack too small for the moved header is taken over by way of the previous record grown over the free one.
bool CanTakeOverSlack(const DataStoreRecordHeader& previous, const DataStoreRecordHeader& header)
{
    return header.IsFree() && previous.GetSlack() != 0 && CanGrow(header, previous.GetSlack()) &&
           (previous.GetSlack() >= kRecordHeaderSize || CanAbsorb(previous, header));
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

// Forgets every record, not only those with free space.
void CDataStore::ResetFreeSpace()
{
    m_freeByOffset.clear();
    m_freeBySize.clear();
    m_records.clear();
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
    m_records.erase(header.Offset);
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
    if (CanTakeOverSlack(previous, header)) {
        RETURN_UNLESS(TakeOverSlack(previous, header, next), false);
    }
    if (!next.Exists() && header.GetSlack() != 0) {
        RETURN_UNLESS(TrimTail(previous, header), false);
    }
    changed = header.Offset != before.Offset || header.Capacity != before.Capacity;
    return true;
}

// `next` receives the record that follows the two. It names `first` before `second` goes: until then that is a link to
// a record further back.
bool CDataStore::Absorb(RecordHeader& first, const RecordHeader& second, RecordHeader& next)
{
    RETURN_UNLESS(GetNextRecord(second, next) && LinkBack(next, first), false);
    Forget(second);
    first.Capacity += kRecordHeaderSize + second.Capacity;
    return WriteRecordHeader(first);
}

// The free record's new header goes where nothing refers to it: into the previous record's slack, which joins the free
// record as that record shrinks. A slack too small for a header would have the new header overwrite the old one while
// the chain still leads to it, so the previous record first grows over the free record, and the new header lies in its
// data. Until the next record names the new header, it names the previous record.
bool CDataStore::TakeOverSlack(RecordHeader& previous, RecordHeader& header, RecordHeader& next)
{
    const DWORD slack = previous.GetSlack();
    RecordHeader covering = previous;
    covering.Capacity += kRecordHeaderSize + header.Capacity;
    Forget(header);
    RETURN_UNLESS(LinkBack(next, previous) && (slack >= kRecordHeaderSize || WriteRecordHeader(covering)), false);
    header.Capacity += slack;
    header.Offset = previous.GetDataOffset() + previous.Used;
    header.PrevOffset = previous.Offset;
    previous.Capacity = previous.Used;
    return WriteRecordHeader(header) && WriteRecordHeader(previous) && LinkBack(next, header);
}

bool CDataStore::TrimTail(const RecordHeader& previous, RecordHeader& header)
{
    if (header.IsFree()) {
        Forget(header);
        RETURN_UNLESS(CheckFile(m_file.SetLength(header.Offset)), false);
        header = previous;
    } else {
        RETURN_UNLESS(CutSlack(header), false);
    }
    m_lastRecord = header.Offset;
    return true;
}

// The file is cut only behind a whole chain. Slack with room for a header is first split off as a free record. One
// byte may stand behind the last record; a slack of more than one but too small for a header stays. A byte of slack is
// given up only once nothing stands behind the record: with a stray byte there, that would make two.
bool CDataStore::CutSlack(RecordHeader& header)
{
    constexpr DWORD kStrayBytes = 1;
    const DWORD slack = header.GetSlack();
    if (slack > kStrayBytes && slack < kRecordHeaderSize) {
        return true;
    }
    if (slack == kStrayBytes) {
        RETURN_UNLESS(CheckFile(m_file.SetLength(header.GetEnd())), false);
    }
    header.Capacity = header.Used;
    if (slack >= kRecordHeaderSize) {
        const RecordHeader tail = {
            .Offset = header.GetEnd(), .PrevOffset = header.Offset, .Capacity = slack - kRecordHeaderSize};
        RETURN_UNLESS(WriteRecordHeader(tail) && WriteRecordHeader(header), false);
        Forget(tail);
    } else {
        RETURN_UNLESS(WriteRecordHeader(header), false);
    }
    return CheckFile(m_file.SetLength(header.GetEnd()));
}

} // namespace vaq
