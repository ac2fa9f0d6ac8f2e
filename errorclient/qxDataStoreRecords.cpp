#include "errorclient/qxDataStore.h"

#include "foundation/base/qxResultMapping.h"

#include <utility>

namespace vaq {
namespace {

class CBlockWriter final : public CPayloadWriter
{
public:
    explicit CBlockWriter(const void* data) : m_pData(data) {}

    HRESULT WriteRecordPayload(CFile& file, ULONGLONG position, DWORD size) override
    {
        return file.Seek(position) && file.Write(m_pData, size) ? S_OK : E_FAIL;
    }

private:
    const void* m_pData;
};

} // namespace

bool CDataStore::GetRecordSize(ULONGLONG offset, DWORD& used)
{
    const CScopedLock lock(m_lock);
    RecordHeader header;
    const bool found = Check(offset != 0, ERROR_INVALID_PARAMETER) && ReadChainRecord(offset, header);
    used = found ? header.Used : 0;
    return found;
}

bool CDataStore::ReadRecord(ULONGLONG offset, void* buffer, DWORD count)
{
    const CScopedLock lock(m_lock);
    RecordHeader header;
    return Check(buffer && count != 0, ERROR_INVALID_PARAMETER) && ReadUsedHeader(offset, header) &&
           Check(count <= header.Used, ERROR_FILE_CORRUPT) && ReadData(header, buffer, count);
}

bool CDataStore::AddRecord(const void* data, DWORD count, ULONGLONG& offset)
{
    const CScopedLock lock(m_lock);
    offset = 0;
    CBlockWriter writer(data);
    return Check(data && count != 0, ERROR_INVALID_PARAMETER) &&
           SUCCEEDED(AddStreamedRecord(count, writer, offset, GetDataCrc(data, count)));
}

// The record before is found before anything is written, and the link back is made right.
bool CDataStore::DeleteRecord(ULONGLONG offset)
{
    const CScopedLock lock(m_lock);
    RecordHeader header;
    RecordHeader previous;
    RETURN_UNLESS(ReadUsedHeader(offset, header) && GetPreviousRecord(header, previous), false);
    header.Used = 0;
    header.PrevOffset = previous.Offset;
    return Rearranged(WriteRecordHeader(header) && Coalesce(header));
}

bool CDataStore::UpdateRecord(ULONGLONG& offset, const void* data, DWORD count)
{
    const CScopedLock lock(m_lock);
    RecordHeader header;
    RETURN_UNLESS(Check(data && count != 0, ERROR_INVALID_PARAMETER) && ReadUsedHeader(offset, header), false);
    if (ULONGLONG moved = 0; count > header.Capacity) {
        return AddRecord(data, count, moved) && DeleteRecord(std::exchange(offset, moved));
    }
    const bool resized = std::exchange(header.Used, count) != count;
    if (RecordHeader previous; resized) {
        RETURN_UNLESS(GetPreviousRecord(header, previous), false);
        header.PrevOffset = previous.Offset;
    }
    header.DataCrc = GetDataCrc(data, count);
    return Rearranged(WriteRecordHeader(header) && WriteAt(header.GetDataOffset(), data, count) &&
                      (!resized || Coalesce(header)));
}

// Wherever the record goes, its data is written before any header tells of it.
HRESULT CDataStore::AddStreamedRecord(DWORD size, CPayloadWriter& writer, ULONGLONG& offset, DWORD dataCrc)
{
    RETURN_UNLESS(size != 0, E_INVALIDARG);
    RecordHeader record = {.Used = size, .DataCrc = dataCrc};
    const RecordHeader block = FindFreeBlock(size);
    const HRESULT hr = !block.Exists()  ? AppendRecord(record, writer)
                       : block.IsFree() ? ReuseRecord(block, record, writer)
                                        : SplitRecord(block, record, writer);
    RETURN_UNLESS(Rearranged(SUCCEEDED(hr)), hr);
    offset = record.Offset;
    return S_OK;
}

bool CDataStore::ReadUsedHeader(ULONGLONG offset, RecordHeader& header)
{
    return Check(offset != 0, ERROR_INVALID_PARAMETER) && ReadChainRecord(offset, header) &&
           Check(!header.IsFree(), ERROR_FILE_CORRUPT);
}

// Only the whole of the data can be checked.
bool CDataStore::ReadData(const RecordHeader& header, void* buffer, DWORD count)
{
    return ReadAt(header.GetDataOffset(), buffer, count) &&
           Check(!m_dataCrcOn || count != header.Used || Crc32(buffer, count) == header.DataCrc, ERROR_FILE_CORRUPT);
}

HRESULT CDataStore::AppendRecord(RecordHeader& record, CPayloadWriter& writer)
{
    RecordHeader last;
    RETURN_UNLESS(GetLastRecord(last), E_FAIL);
    record.Offset = last.Exists() ? last.GetEnd() : GetRecordsStart();
    record.PrevOffset = last.Offset;
    record.Capacity = record.Used;

    const HRESULT hr = WritePayload(record, writer);
    if (FAILED(hr) || !WriteRecordHeader(record)) {
        TRACE_UNLESS(m_file.SetLength(record.Offset));
        return FAILED(hr) ? hr : E_FAIL;
    }
    m_lastRecord = record.Offset;
    return S_OK;
}

HRESULT CDataStore::ReuseRecord(const RecordHeader& block, RecordHeader& record, CPayloadWriter& writer)
{
    record.Offset = block.Offset;
    record.PrevOffset = block.PrevOffset;
    record.Capacity = block.Capacity;
    RETURN_IF_FAILED(WritePayload(record, writer));
    return WriteRecordHeader(record) ? S_OK : E_FAIL;
}

// The new record takes all the slack behind the block's data. Its header goes there while nothing refers to it yet, and
// joins the chain as the block shrinks; until the next record names it, that one names the block.
HRESULT CDataStore::SplitRecord(RecordHeader block, RecordHeader& record, CPayloadWriter& writer)
{
    RecordHeader next;
    RETURN_UNLESS(GetNextRecord(block, next), E_FAIL);
    record.Capacity = block.GetSlack() - kRecordHeaderSize;
    block.Capacity = block.Used;
    record.Offset = block.GetEnd();
    record.PrevOffset = block.Offset;
    RETURN_IF_FAILED(WritePayload(record, writer));
    return WriteRecordHeader(record) && WriteRecordHeader(block) && LinkBack(next, record) ? S_OK : E_FAIL;
}

HRESULT CDataStore::WritePayload(const RecordHeader& record, CPayloadWriter& writer)
{
    const HRESULT hr = writer.WriteRecordPayload(m_file, record.GetDataOffset(), record.Used);
    CheckFile(SUCCEEDED(hr));
    return hr;
}

} // namespace vaq
