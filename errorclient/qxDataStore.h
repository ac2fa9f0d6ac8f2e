#pragma once

#include "errorclient/qxDataStoreFormat.h"
#include "foundation/system/qxFile.h"
#include "foundation/system/qxSynchronize.h"

#include <map>
#include <set>

namespace vaq {

// Produces the data of one new record.
class CPayloadWriter
{
public:
    virtual HRESULT WriteRecordPayload(CFile& file, ULONGLONG position, DWORD size) = 0;

protected:
    ~CPayloadWriter() = default;
};

// Records of any length in one file, each known by its offset. The space of deleted and shrunk records is used again.
//
// A failure leaves its Win32 error for GetLastError. A file that Open refuses stays as it was, one that it has just
// created is deleted again, and the records stay as they were when the data of a new one cannot be written. Writes are
// not rolled back, but each keeps the chain of records whole: a rearrangement writes a header first where nothing
// refers to it yet, and only then the one that lets it into the chain. One that fails part of the way costs at most its
// own record, and may leave the record after it linked back to one further back. So links back are only written, never
// followed: a change writes only into records that the chain leads to. Nothing throws.
class CDataStore : CNonCopyable
{
public:
    virtual ~CDataStore() { Close(); }

    // As CreateFileW. A file that exists is checked from end to end.
    bool Open(const wchar_t* path, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security, DWORD disposition,
              DWORD flagsAndAttributes);
    bool Close();

    bool IsOpen() const;
    bool IsWritable() const;
    DWORD GetLastError() const;
    void DisableDataCrc();

    // kUserHeaderSize bytes that belong to the store's user.
    bool ReadUserHeader(void* buffer);
    bool WriteUserHeader(const void* data);

    bool GetRecordSize(ULONGLONG offset, DWORD& used);
    bool ReadRecord(ULONGLONG offset, void* buffer, DWORD count);
    bool AddRecord(const void* data, DWORD count, ULONGLONG& offset);
    bool DeleteRecord(ULONGLONG offset);

    // The record moves when it has outgrown its place. `offset` says where it is afterwards, also after a failure.
    bool UpdateRecord(ULONGLONG& offset, const void* data, DWORD count);

protected:
    using RecordHeader = DataStoreRecordHeader;

    // Checks a file that Open has found to exist.
    virtual bool OnLoad();

    // Hears of each record, free ones too, and may refuse the file. `data` is null when there is none at hand.
    virtual bool OnRecord(const RecordHeader& /*header*/, const BYTE* /*data*/) { return true; }

    // For these the caller holds m_lock.
    bool EnumerateRecords(bool withData);
    HRESULT AddStreamedRecord(DWORD size, CPayloadWriter& writer, ULONGLONG& offset, DWORD dataCrc = 0);

    mutable CCriticalSection m_lock; // Guards all fields, and those of a derived class.

private:
    using BlocksBySize = std::multimap<DWORD, RecordHeader>;

    // The file: qxDataStore.cpp.
    bool Format();
    bool LoadExisting();
    bool MarkAsInUse();
    bool MarkAsClosed();
    void Release();
    bool ReadFileHeader(DataStoreFileHeader& header);
    bool WriteFileHeader(const DataStoreFileHeader& header);
    bool ReadAt(ULONGLONG position, void* buffer, DWORD count);
    bool WriteAt(ULONGLONG position, const void* data, DWORD count);
    bool CheckFile(bool succeeded) { return Check(succeeded, m_file.GetLastError()); }
    bool Check(bool condition, DWORD error);

    // The chain of records: qxDataStoreChain.cpp.
    ULONGLONG GetRecordsStart() const { return ULONGLONG{kUserHeaderOffset} + m_userHeaderSize; }
    bool ReadRecordHeader(ULONGLONG offset, RecordHeader& header);
    bool WriteRecordHeader(const RecordHeader& header);
    bool GetFirstRecord(RecordHeader& first);
    bool GetNextRecord(const RecordHeader& current, RecordHeader& next);
    bool GetPreviousRecord(const RecordHeader& current, RecordHeader& previous);
    bool ReadChainRecord(ULONGLONG offset, RecordHeader& header);
    bool FindChainRecord(ULONGLONG offset, RecordHeader& header);
    bool GetLastRecord(RecordHeader& last);
    bool LinkBack(RecordHeader& next, const RecordHeader& previous);

    // Their data: qxDataStoreRecords.cpp.
    DWORD GetDataCrc(const void* data, DWORD count) const { return m_dataCrcOn ? Crc32(data, count) : 0; }
    bool ReadUsedHeader(ULONGLONG offset, RecordHeader& header);
    bool ReadData(const RecordHeader& header, void* buffer, DWORD count);
    HRESULT AppendRecord(RecordHeader& record, CPayloadWriter& writer);
    HRESULT ReuseRecord(const RecordHeader& block, RecordHeader& record, CPayloadWriter& writer);
    HRESULT SplitRecord(RecordHeader block, RecordHeader& record, CPayloadWriter& writer);
    HRESULT WritePayload(const RecordHeader& record, CPayloadWriter& writer);

    // The space between: qxDataStoreFreeSpace.cpp.
    bool Learn(const RecordHeader& header);
    void Relearn();
    bool Rearranged(bool succeeded);
    bool TrackFreeSpace(const RecordHeader& header);
    void UntrackFreeSpace(const RecordHeader& header);
    void ResetFreeSpace();
    RecordHeader FindFreeBlock(DWORD size) const;
    void Forget(const RecordHeader& header);
    bool Coalesce(RecordHeader header);
    bool MergeNeighbours(RecordHeader& header, bool& changed);
    bool Absorb(RecordHeader& first, const RecordHeader& second, RecordHeader& next);
    bool TakeOverSlack(RecordHeader& previous, RecordHeader& header, RecordHeader& next);
    bool TrimTail(const RecordHeader& previous, RecordHeader& header);
    bool CutSlack(RecordHeader& header);

    CFile m_file;
    DWORD m_lastError = ERROR_SUCCESS;
    DWORD m_userHeaderSize = 0;
    bool m_dataCrcOn = true;
    bool m_writable = false;
    BlocksBySize m_freeBySize;
    std::map<ULONGLONG, BlocksBySize::iterator> m_freeByOffset;
    std::set<ULONGLONG> m_records; // Offsets of records of the chain; those that there was no memory for are missing.
    ULONGLONG m_lastRecord = 0;    // Where the search for the last record begins; 0 for the first record.
};

} // namespace vaq
