#include "errorclient/qxKelErrorInstanceStore.h"

#include "foundation/base/qxObjectBase.h"
#include "foundation/base/qxResultMapping.h"
#include "foundation/base/qxStringConvert.h"
#include "sdk/qxValues.h"

namespace vaq {
namespace {

constexpr DWORD kScrambledStore = 3;

bool CheckOpenParams(const ErrorStoreOpenParams& params)
{
    const DWORD scrambled = params.StoreFlag & kScrambledStore;
    return params.Path && (scrambled == 0 || scrambled == kScrambledStore) && params.Disposition >= CREATE_NEW &&
           params.Disposition <= OPEN_ALWAYS;
}

CRefPtr<IIndexValueCollection> CreateList()
{
    CRefPtr<IIndexValueCollection> list;
    if (IInstanceFactory* factory = GetInstanceFactory()) {
        TRACE_IF_FAILED(factory->CreateInstance(OBJID_IndexValueCollection, IID_IIndexValueCollection, list.PutVoid()));
    }
    return list;
}

HRESULT CopyCollection(IIndexValueCollection* source, CRefPtr<IIndexValueCollection>& copy)
{
    const CRefPtr<IIndexValueCollection> list = CreateList();
    RETURN_UNLESS(list, E_OUTOFMEMORY);
    const auto cloneable = Query<ICloneable>(list);
    RETURN_UNLESS(cloneable && cloneable->CopyFrom(source), E_FAIL);
    copy = list;
    return S_OK;
}

} // namespace

HRESULT CErrorInstanceStore::Open(const ErrorStoreOpenParams& params)
{
    const CScopedLock lock(m_lock);
    RETURN_UNLESS(CheckOpenParams(params), E_INVALIDARG);
    Close();
    const HRESULT hr = OpenFile(params);
    if (FAILED(hr)) {
        // A file still open here was created by this call, and only its header failed. One that the data store
        // could not lay out, it has deleted already.
        const bool created = IsOpen() && params.Disposition == CREATE_NEW;
        Close();
        if (created) {
            TRACE_UNLESS(DeleteFileW(params.Path));
        }
    }
    return hr;
}

CStringW CErrorInstanceStore::Close()
{
    const CScopedLock lock(m_lock);
    TRACE_UNLESS(CDataStore::Close());
    m_header = {};
    m_pExtraDataCache.Reset();
    return std::exchange(m_strPath, {});
}

HRESULT CErrorInstanceStore::GetPath(CStringW& path) const
{
    const CScopedLock lock(m_lock);
    return StringConvert::AssignW(m_strPath, path) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CErrorInstanceStore::AddErrorInstance(IKeyValueCollection* instance)
{
    const CScopedLock lock(m_lock);
    RETURN_IF_FAILED(CheckWritable());
    RETURN_UNLESS(m_header.InstanceRecord == 0, E_FAIL);
    return StoreObjectRecord(ErrorRecordKind_Instance, instance, m_header.InstanceRecord);
}

HRESULT CErrorInstanceStore::SetExtraData(IIndexValueCollection* extraData)
{
    const CScopedLock lock(m_lock);
    RETURN_IF_FAILED(CheckWritable());
    m_pExtraDataCache.Reset();
    return StoreObjectRecord(ErrorRecordKind_ExtraData, extraData, m_header.ExtraDataRecord);
}

HRESULT CErrorInstanceStore::GetExtraData(CRefPtr<IIndexValueCollection>& extraData)
{
    const CScopedLock lock(m_lock);
    if (m_header.ExtraDataRecord == 0) {
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    }
    if (!m_pExtraDataCache) {
        const CRefPtr<IIndexValueCollection> loaded = CreateList();
        RETURN_UNLESS(loaded, E_OUTOFMEMORY);
        RETURN_IF_FAILED(LoadObjectRecord(m_header.ExtraDataRecord, loaded));
        m_pExtraDataCache = loaded;
    }
    return CopyCollection(m_pExtraDataCache, extraData);
}

// Reads only headers, however large the attachments are.
bool CErrorInstanceStore::OnLoad()
{
    RETURN_UNLESS(ReadUserHeader(&m_header), false);
    RETURN_UNLESS(IsKnownStoreVersion(m_header.Version) && m_header.HeaderCrc == GetHeaderCrc(m_header), false);
    return EnumerateRecords(/*withData=*/false);
}

bool CErrorInstanceStore::OnRecord(const RecordHeader& header, const BYTE* /*data*/)
{
    ErrorRecordHeader start;
    return header.IsFree() || (header.Used >= sizeof start && ReadRecord(header.Offset, &start, sizeof start) &&
                               SUCCEEDED(ValidateRecordHeader(start)));
}

HRESULT CErrorInstanceStore::ReadErrorRecord(ULONGLONG offset, CErrorRecord& record)
{
    RETURN_UNLESS(offset != 0, E_INVALIDARG);
    DWORD size = 0;
    RETURN_UNLESS(GetRecordSize(offset, size), E_FAIL);
    RETURN_IF_FAILED(record.Allocate(size));
    RETURN_UNLESS(ReadRecord(offset, record.GetBytes().data(), size), E_FAIL);
    return record.Unpack();
}

HRESULT CErrorInstanceStore::LoadObjectRecord(ULONGLONG offset, IBase* collection)
{
    CErrorRecord record;
    RETURN_IF_FAILED(ReadErrorRecord(offset, record));
    RETURN_UNLESS(record.GetHeader().Part1Size == 0, kStoreCorrupt);
    return record.LoadPart2(collection);
}

HRESULT CErrorInstanceStore::OpenFile(const ErrorStoreOpenParams& params)
{
    RETURN_UNLESS(StringConvert::AssignW(params.Path, m_strPath), E_OUTOFMEMORY);
    DisableDataCrc();
    RETURN_UNLESS(CDataStore::Open(params.Path, params.Access, params.Share, params.SecurityAttributes,
                                   params.Disposition, params.FlagsAndAttributes),
                  FailureFromWin32(GetLastError()));
    if (const bool wasLoaded = m_header.Version != 0; wasLoaded) {
        return S_OK;
    }
    m_header.Version = kErrorStoreVersion;
    m_header.Scrambled = (params.StoreFlag & kScrambledStore) != 0;
    return CommitHeader();
}

HRESULT CErrorInstanceStore::CheckWritable() const
{
    return IsWritable() ? S_OK : HRESULT_FROM_WIN32(ERROR_FILE_READ_ONLY);
}

HRESULT CErrorInstanceStore::CommitHeader()
{
    m_header.HeaderCrc = GetHeaderCrc(m_header);
    return WriteUserHeader(&m_header) ? S_OK : E_FAIL;
}

// A record is rewritten in place only when its size stays, so that a data write which fails leaves the old bytes that
// its header measures. Any other is written anew, and the old one is freed only once the header names the new one:
// until then, a failure costs only the new record.
HRESULT CErrorInstanceStore::StoreObjectRecord(ErrorRecordKind kind, IValueCollection* collection,
                                               ULONGLONG& headerField)
{
    RETURN_UNLESS(collection && collection->GetCount() != 0, E_INVALIDARG);
    CErrorRecord record;
    RETURN_IF_FAILED(record.BuildObjectRecord(kind, collection));
    const BYTE* data = record.GetBytes().data();
    const auto size = static_cast<DWORD>(record.GetBytes().size());

    const ULONGLONG before = headerField;
    DWORD used = 0;
    RETURN_IF_FAILED(before == 0 ? S_OK : MeasureOwnRecord(before, kind, used));
    if (size == used) {
        return UpdateRecord(headerField, data, size) ? S_OK : E_FAIL;
    }
    ULONGLONG added = 0;
    RETURN_UNLESS(AddRecord(data, size, added), E_FAIL);
    if (headerField = added; FAILED(CommitHeader())) {
        TRACE_UNLESS(DeleteRecord(std::exchange(headerField, before)));
        return E_FAIL;
    }
    TRACE_UNLESS(before == 0 || DeleteRecord(before));
    return S_OK;
}

// A damaged header may name any record of the file. Only one of the kind that the header's field is for is rewritten or
// freed in its place.
HRESULT CErrorInstanceStore::MeasureOwnRecord(ULONGLONG offset, ErrorRecordKind kind, DWORD& used)
{
    ErrorRecordHeader start;
    RETURN_UNLESS(GetRecordSize(offset, used), E_FAIL);
    RETURN_UNLESS(used >= sizeof start, kStoreCorrupt);
    RETURN_UNLESS(ReadRecord(offset, &start, sizeof start), E_FAIL);
    RETURN_IF_FAILED(ValidateRecordHeader(start));
    return start.Kind == kind ? S_OK : kStoreCorrupt;
}

} // namespace vaq
