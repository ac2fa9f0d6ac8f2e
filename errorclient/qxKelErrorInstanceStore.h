#pragma once

#include "errorclient/qxDataStore.h"
#include "errorclient/qxKelErrorRecord.h"
#include "platform/qxString.h"
#include "sdk/qxCollections.h"

namespace vaq {

// As CreateFileW, without TRUNCATE_EXISTING.
struct ErrorStoreOpenParams
{
    const wchar_t* Path = nullptr;
    SECURITY_ATTRIBUTES* SecurityAttributes = nullptr;
    DWORD Access = GENERIC_READ;
    DWORD Share = FILE_SHARE_READ;
    DWORD Disposition = OPEN_EXISTING;
    DWORD FlagsAndAttributes = FILE_ATTRIBUTE_NORMAL;
    DWORD StoreFlag = 0; // Bits 0 and 1 together mark a new store as scrambled.
};

// The file of one report: its error instance, its extra data and any number of attached files. A write that fails
// leaves what was stored before readable. Nothing throws.
class CErrorInstanceStore : protected CDataStore
{
public:
    ~CErrorInstanceStore() override { Close(); }

    // A file that it creates and then cannot make a store of is deleted again.
    HRESULT Open(const ErrorStoreOpenParams& params);

    // Answers the path of the file that it closed, and needs no memory for that.
    CStringW Close();

    using CDataStore::IsOpen;
    HRESULT GetPath(CStringW& path) const;

    // A store takes one instance, while its extra data can be replaced. An empty collection is refused.
    HRESULT AddErrorInstance(IKeyValueCollection* instance);
    HRESULT SetExtraData(IIndexValueCollection* extraData);

    // A copy that the caller may change.
    HRESULT GetExtraData(CRefPtr<IIndexValueCollection>& extraData);

    // Attaches as many bytes as the file has at this moment. An empty file is refused, as is one of about 4 GB or more.
    HRESULT AddFile(const wchar_t* name, const wchar_t* description, const wchar_t* path);

protected:
    bool OnLoad() override;
    bool OnRecord(const RecordHeader& header, const BYTE* data) override;

    // For these the caller holds m_lock.
    const ErrorStoreHeader& GetHeader() const { return m_header; }
    HRESULT ReadErrorRecord(ULONGLONG offset, CErrorRecord& record);
    HRESULT LoadObjectRecord(ULONGLONG offset, IBase* collection);

private:
    HRESULT OpenFile(const ErrorStoreOpenParams& params);
    HRESULT CheckWritable() const;
    HRESULT CommitHeader();
    HRESULT StoreObjectRecord(ErrorRecordKind kind, IValueCollection* collection, ULONGLONG& headerField);
    HRESULT MeasureOwnRecord(ULONGLONG offset, ErrorRecordKind kind, DWORD& used);
    HRESULT WriteAttachmentRecord(IKeyValueCollection& info, IByteStream& file);

    CStringW m_strPath;
    ErrorStoreHeader m_header;
    CRefPtr<IIndexValueCollection> m_pExtraDataCache;
};

} // namespace vaq
