#include "engine/session/VAQSessionDataReader.h"

#include "engine/include/VAQValues.h"
#include "foundation/base/qxResultMapping.h"
#include "foundation/values/qxKelIndexValueCollectionImpl.h"

namespace vaq {
namespace {

DWORD StatusOf(IKeyValueCollection& record)
{
    return FindLong(&record, ResultRecordKey::UpdateStatus).value_or(UpdateCategory::NotApplied);
}

} // namespace

HRESULT CSessionDataReader::Load(IKeyValueCollection* result)
{
    RETURN_UNLESS(result, E_NOINTERFACE);
    const auto flag = [result](size_t key) { return FindBool(result, key).value_or(false); };

    m_result = FindLong(result, SessionResultKey::Result).value_or(-1);
    m_flag3 = flag(SessionResultKey::Flag3);
    m_flag4 = flag(SessionResultKey::Flag4);
    m_flag5 = flag(SessionResultKey::Flag5);
    m_flag6 = flag(SessionResultKey::Flag6);
    m_flag7 = flag(SessionResultKey::Flag7);
    m_flag8 = flag(SessionResultKey::Flag8);
    m_flag10 = flag(SessionResultKey::Flag10);
    m_flag11 = flag(SessionResultKey::Flag11);
    m_checkValue = FindDWord(result, SessionResultKey::CheckValue).value_or(0);
    m_callerKind = FindLong(result, SessionResultKey::CallerKind).value_or(-1);
    CopyItems(GetObjectAs<IIndexValueCollection>(result, SessionResultKey::Items), m_spItems);
    return S_OK;
}

size_t CSessionDataReader::GetSucceededCount() const
{
    size_t count = 0;
    ForEachRecord(m_spItems,
                  [&](IKeyValueCollection& record) { count += StatusOf(record) == UpdateCategory::Succeeded; });
    return count;
}

HRESULT CSessionDataReader::GetItem(size_t index, SessionItem& item) const
{
    RETURN_UNLESS(m_spItems, E_NOINTERFACE);
    const auto record = GetObjectAs<IKeyValueCollection>(m_spItems, index);
    RETURN_UNLESS(record, E_FAIL);

    std::optional<CStringW> name = FindText(record, ResultRecordKey::ItemName);
    if (!name) {
        name = FindText(record, ResultRecordKey::Product);
    }
    item.displayName = std::move(name).value_or(CStringW());
    item.description = FindText(record, ResultRecordKey::ItemDescription).value_or(CStringW());
    item.updateStatus = StatusOf(*record);
    item.updateSubStatus = FindLong(record, ResultRecordKey::UpdateSubStatus).value_or(0);
    item.criticality = FindLong(record, ResultRecordKey::Criticality).value_or(0);
    item.rebootRequired = FindBool(record, ResultRecordKey::RebootRequired).value_or(false);
    item.fileSize = FindULongLong(record, ResultRecordKey::FileSize).value_or(0);
    item.installResultCode = FindLong(record, ResultRecordKey::InstallResultCode).value_or(-1);
    return S_OK;
}

HRESULT CSessionDataReader::CopyItems(IIndexValueCollection* source, CRefPtr<IIndexValueCollection>& kept)
{
    RETURN_UNLESS(source, E_INVALIDARG);
    kept = CIndexValueCollectionImpl::Create();
    RETURN_UNLESS(kept, E_OUTOFMEMORY);
    ForEachRecord(source, [&](IKeyValueCollection& record) {
        TRACE_UNLESS(StatusOf(record) == UpdateCategory::NotApplied || kept->AddObject(&record));
    });
    return S_OK;
}

} // namespace vaq
