#include "engine/postupdate/VAQResultRecord.h"

#include "engine/include/VAQValues.h"
#include "foundation/base/qxResultMapping.h"
#include "foundation/values/qxKelIndexValueCollectionImpl.h"
#include "sdk/VAQUpdateIds.h"

#include <algorithm>

namespace vaq {
namespace {

// Runs of statuses, each with what its first status maps to.
struct StatusRun
{
    LONG first;
    LONG last;
    DWORD value;

    bool Contains(LONG status) const { return status >= first && status <= last; }
};

constexpr StatusRun kCategories[] = {
    {10, 10, UpdateCategory::NotApplied},
    {100, 199, UpdateCategory::Succeeded},
    {200, 299, UpdateCategory::Failed},
    {300, 399, UpdateCategory::NotApplied},
};

// The codes count up along a run.
constexpr StatusRun UpdateStatusTable[] = {
    {10, 10, 0},     {100, 102, 1000}, {200, 210, 200}, {212, 212, 212},  {215, 227, 215},
    {229, 236, 229}, {238, 238, 238},  {240, 240, 240}, {300, 302, 1300}, {310, 310, 1303},
};

template <class T>
T Required(std::optional<T> property, UpdatePropertyId id)
{
    if (!property) {
        TRACE_ERROR("The item lacks a property", id);
    }
    return std::move(property).value_or(T{});
}

// Many items say nothing of a reboot, and then need none.
bool ReadRebootRequired(IKeyValueCollection& item)
{
    const std::optional<bool> required = FindBool(&item, UpdtRebootRequired);
    if (!required) {
        TRACE_INFO("The item lacks a property", UpdtRebootRequired);
    }
    return required.value_or(false);
}

} // namespace

bool MapUpdateStatus(LONG status, DWORD* category, DWORD* code)
{
    const auto contains = [status](const StatusRun& run) { return run.Contains(status); };
    const auto* range = std::ranges::find_if(kCategories, contains);
    RETURN_UNLESS(range != std::end(kCategories), false);
    *category = range->value;

    if (const auto* run = std::ranges::find_if(UpdateStatusTable, contains); run != std::end(UpdateStatusTable)) {
        *code = run->value + (status - run->first);
    }
    return true;
}

void UpdateResultRecord::Fill(IKeyValueCollection* item)
{
    *this = {};
    RETURN_UNLESS(item, );
    const auto read = [item](auto find, UpdatePropertyId id) { return Required(find(item, id), id); };

    ItemDescription = read(FindText, UpdtItemDescription);
    InstallResultCode = read(FindLong, UpdtInstallResultCode);
    Criticality = read(FindLong, UpdtCriticality);
    RebootRequired = ReadRebootRequired(*item);
    Product = read(FindText, UpdtProduct);
    Version = read(FindText, UpdtVersion);
    Language = read(FindText, UpdtLanguage);
    SequenceName = read(FindText, UpdtSequenceName);
    SequenceNum = read(FindULongLong, UpdtSequenceNum);
    FileName = read(FindText, UpdtFileName);
    FileSize = read(FindULongLong, UpdtFileSize);
    MapUpdateStatus(read(FindLong, UpdtStatus), &UpdateStatus, &UpdateSubStatus);
    EntryId = read(FindText, UpdtEntryId);
    ItemName = Required(FindText(GetObjectAs<IKeyValueCollection>(item, UpdtDisplayInfo), UpdtItemName), UpdtItemName);
    Moniker = read(FindText, UpdtMoniker);
}

HRESULT ResultToCollection(IKeyValueCollection* item, CRefPtr<IKeyValueCollection>& result)
{
    RETURN_UNLESS(item, E_UNEXPECTED);
    RETURN_IF_FAILED(CreateKeyValueCollection(result));
    UpdateResultRecord record;
    record.Fill(item);

    result->SetStringW(ResultRecordKey::ItemDescription, record.ItemDescription);
    result->SetLong(ResultRecordKey::InstallResultCode, record.InstallResultCode);
    result->SetLong(ResultRecordKey::Criticality, record.Criticality);
    result->SetBool(ResultRecordKey::RebootRequired, record.RebootRequired);
    result->SetStringW(ResultRecordKey::Product, record.Product);
    result->SetStringW(ResultRecordKey::Version, record.Version);
    result->SetStringW(ResultRecordKey::Language, record.Language);
    result->SetStringW(ResultRecordKey::SequenceName, record.SequenceName);
    result->SetULongLong(ResultRecordKey::SequenceNum, record.SequenceNum);
    result->SetStringW(ResultRecordKey::FileName, record.FileName);
    result->SetULongLong(ResultRecordKey::FileSize, record.FileSize);
    result->SetLong(ResultRecordKey::UpdateStatus, static_cast<LONG>(record.UpdateStatus));
    result->SetLong(ResultRecordKey::UpdateSubStatus, static_cast<LONG>(record.UpdateSubStatus));
    result->SetStringW(ResultRecordKey::EntryId, record.EntryId);
    result->SetStringW(ResultRecordKey::ItemName, record.ItemName);
    result->SetStringW(ResultRecordKey::Moniker, record.Moniker);
    return S_OK;
}

HRESULT ResultListFromItems(IIndexValueCollection* items, CRefPtr<IIndexValueCollection>& results)
{
    CRefPtr<IIndexValueCollection> list = CIndexValueCollectionImpl::Create();
    RETURN_UNLESS(list, E_OUTOFMEMORY);
    ForEachRecord(items, [&](IKeyValueCollection& item) {
        CRefPtr<IKeyValueCollection> result;
        TRACE_UNLESS(SUCCEEDED(ResultToCollection(&item, result)) && list->AddObject(result));
    });
    results = std::move(list);
    return S_OK;
}

} // namespace vaq
