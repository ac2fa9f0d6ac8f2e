/*
 * Finds stored error reports on disk and reads them back into StoredReport objects. CReportReader
 * builds on the error store: OnRecord notes the offset of each record in use, and Read then loads
 * the instance, the extra data and the attachments in turn. A failure at any step fails the whole
 * read, and ReadReport turns it into nullopt, so a partly filled report never reaches the caller.
 */
#include "standins/reporter/ReportReader.h"

#include "errorclient/qxKelErrorInstanceStore.h"
#include "foundation/base/qxResultMapping.h"
#include "foundation/values/qxKelKeyValueCollectionImpl.h"
#include "foundation/values/qxKelValueCollectionConvert.h"

#include <algorithm>
#include <filesystem>

namespace vaq::standin {
namespace {

namespace fs = std::filesystem;

// A missing text gives nullopt, while an empty one gives an empty string. The result is a copy, as
// the pointer from GetStringW lasts only until the object changes.
std::optional<std::wstring> TextAt(IValueCollection* collection, size_t key)
{
    CRefPtr<IString> text;
    if (!GetStringValue(collection, key, text) || !text) {
        return std::nullopt;
    }
    return CStringW(text->GetStringW()).GetString();
}

HRESULT ReadPair(IValueCollection* pair, std::wstring& name, std::wstring& value)
{
    const std::optional<std::wstring> first = TextAt(pair, NameValueKey::Name);
    const std::optional<std::wstring> second = TextAt(pair, NameValueKey::Value);
    // Both texts must be present before either output is written, so a failed pair leaves the
    // caller's strings alone.
    RETURN_UNLESS(first && second, kStoreCorrupt);
    name = *first;
    value = *second;
    return S_OK;
}

class CReportReader final : CErrorInstanceStore
{
public:
    HRESULT Read(const wchar_t* path, StoredReport& report)
    {
        const CScopedLock lock(m_lock);
        RETURN_IF_FAILED(Open({.Path = path}));
        report.instance = CKeyValueCollectionImpl::Create();
        RETURN_IF_FAILED(LoadObjectRecord(GetHeader().InstanceRecord, report.instance));
        // An offset of 0 means that the report has no extra data; the list then stays empty and
        // the read goes on.
        if (GetHeader().ExtraDataRecord != 0) {
            RETURN_IF_FAILED(ReadExtraData(report));
        }
        // A record's kind is known only once it has been read, so every noted offset is visited
        // and other kinds are passed over with S_OK.
        for (const ULONGLONG offset : m_records) {
            RETURN_IF_FAILED(ReadIfAttachment(offset, report));
        }
        return S_OK;
    }

private:
    // Nothing refers to an attachment: it is met on the way through the file.
    bool OnRecord(const RecordHeader& header, const BYTE* data) override
    {
        // Free records are left out here, but the base class must still be given every record, and
        // its answer is the one returned.
        if (!header.IsFree()) {
            m_records.push_back(header.Offset);
        }
        return CErrorInstanceStore::OnRecord(header, data);
    }

    HRESULT ReadExtraData(StoredReport& report)
    {
        CRefPtr<IIndexValueCollection> pairs;
        RETURN_IF_FAILED(GetExtraData(pairs));
        for (size_t i = 0; i < pairs->GetCount(); ++i) {
            auto& [name, value] = report.extraData.emplace_back();
            RETURN_IF_FAILED(ReadPair(GetObjectAs<IKeyValueCollection>(pairs, i), name, value));
        }
        return S_OK;
    }

    HRESULT ReadIfAttachment(ULONGLONG offset, StoredReport& report)
    {
        CErrorRecord record;
        RETURN_IF_FAILED(ReadErrorRecord(offset, record));
        if (record.GetHeader().Kind != ErrorRecordKind_Attachment) {
            return S_OK;
        }
        const CRefPtr<IKeyValueCollection> info = CKeyValueCollectionImpl::Create();
        RETURN_IF_FAILED(record.LoadPart1(info));
        Attachment& attachment = report.attachments.emplace_back();
        // Copied by length, so zero bytes inside an attachment survive.
        attachment.bytes.assign(reinterpret_cast<const char*>(record.GetPart2().data()), record.GetPart2().size());
        // An attachment's info uses the same two keys as an extra data pair; here the value is the
        // description.
        return ReadPair(info, attachment.name, attachment.description);
    }

    std::vector<ULONGLONG> m_records;
};

} // namespace

std::optional<std::wstring> StoredReport::GetText(size_t key) const
{
    return TextAt(instance, key);
}

std::optional<ULONGLONG> StoredReport::GetNumber(size_t key) const
{
    ULONGLONG number = 0;
    return instance->GetULongLong(key, &number) ? std::optional(number) : std::nullopt;
}

std::optional<StoredReport> ReadReport(const std::wstring& path)
{
    StoredReport report;
    // Each report needs a new reader, because m_records is never cleared.
    return SUCCEEDED(CReportReader().Read(path.c_str(), report)) ? std::optional(std::move(report)) : std::nullopt;
}

std::vector<std::wstring> FindReports(const std::wstring& root)
{
    std::vector<std::wstring> paths;
    std::error_code notAFolder;
    // Looks exactly one folder down: root\bucket\x.dat is found, root\x.dat is not. With the error
    // code, a missing root or a plain file in place of a bucket gives an empty range instead of an
    // exception.
    for (const fs::path& bucket : fs::directory_iterator(root, notAFolder)) {
        for (const fs::path& file : fs::directory_iterator(bucket, notAFolder)) {
            if (file.extension() == L".dat") {
                paths.push_back(file.native());
            }
        }
    }
    // Directory iteration has no set order, so sorting makes the list repeatable.
    std::ranges::sort(paths);
    return paths;
}

} // namespace vaq::standin
