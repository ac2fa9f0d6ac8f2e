// Tells the suite's other processes of a session that failed or updated items.

#include "engine/include/VAQErrorReport.h"
#include "engine/include/VAQValues.h"
#include "engine/session/VAQGlobalEventClient.h"
#include "engine/session/VAQSessionDataReader.h"
#include "engine/session/VAQWorker.h"
#include "foundation/values/qxKelIndexValueCollectionImpl.h"

namespace vaq {
namespace {

constexpr HRESULT kInvalidLength = 0x80080011;

// The update client's failures that decide the outcome by themselves. The event's readers give the outcomes meaning.
constexpr std::pair<DWORD, DWORD> kOutcomeOfResult[] = {
    {0xA1000006, 7},
    {E_FAIL, 4},
    {E_INVALIDARG, 4},
    {0xA1000001, 4},
    {0xA1000004, 4},
    {0xA1000005, 6},
    {E_UPDATE_HOSTSELECTION, 2},
    {E_UPDATE_DISKSPACE, 3},
    {0xA1000009, 12},
    {0xA100000A, 12},
    {0xA100000D, 12},
    {0xA100000F, 12},
    {0xA1000010, 12},
    {0xA100000C, 13},
    {E_OUTOFMEMORY, 5},
};

HRESULT NarrowLength(ULONGLONG value, DWORD& narrow)
{
    if (value > MAXDWORD) {
        const CEngineReport report({.message = L"Invalid length!", .code = kInvalidLength, .detail = 1});
        return kInvalidLength;
    }
    narrow = static_cast<DWORD>(value);
    return S_OK;
}

bool IsWorthPublishing(IKeyValueCollection& result)
{
    const auto items = GetObjectAs<IIndexValueCollection>(&result, SessionResultKey::Items);
    return FAILED(FindLong(&result, SessionResultKey::Result).value_or(S_OK)) || (items && items->GetCount() != 0);
}

HRESULT AddItemEntries(const CSessionDataReader& session, IKeyValueCollection& payload)
{
    const CRefPtr<IIndexValueCollection> entries = CIndexValueCollectionImpl::Create();
    RETURN_UNLESS(entries, E_OUTOFMEMORY);
    for (size_t index = 0; index < session.GetItemCount(); ++index) {
        SessionItem item;
        CRefPtr<IKeyValueCollection> entry;
        RETURN_IF_FAILED(session.GetItem(index, item));
        RETURN_IF_FAILED(CreateKeyValueCollection(entry));
        RETURN_UNLESS(
            entry->SetStringW(GlobalEventItemKey::DisplayName, item.displayName) &&
                entry->SetBool(GlobalEventItemKey::RebootRequired, item.rebootRequired) &&
                entry->SetBool(GlobalEventItemKey::Succeeded, item.updateStatus == UpdateCategory::Succeeded) &&
                entry->SetULongLong(GlobalEventItemKey::FileSize, item.fileSize) && entries->AddObject(entry),
            E_OUTOFMEMORY);
    }
    return payload.SetObject(GlobalEventKey::Items, entries) ? S_OK : E_OUTOFMEMORY;
}

} // namespace

HRESULT CWorker::PublishSessionEvent(IKeyValueCollection& result)
{
    if (!IsWorthPublishing(result)) {
        return S_OK;
    }
    CRefPtr<IKeyValueCollection> payload;
    CSessionDataReader session;
    DWORD succeededCount = 0;
    RETURN_IF_FAILED(CreateKeyValueCollection(payload));
    RETURN_IF_FAILED(session.Load(&result));
    RETURN_IF_FAILED(NarrowLength(session.GetSucceededCount(), succeededCount));
    RETURN_UNLESS(payload->SetDWord(GlobalEventKey::CallerKind, session.m_callerKind) &&
                      payload->SetDWord(GlobalEventKey::SucceededCount, succeededCount) &&
                      payload->SetDWord(GlobalEventKey::Outcome, ClassifyOutcome(session)),
                  E_OUTOFMEMORY);
    RETURN_IF_FAILED(AddItemEntries(session, *payload));

    CGlobalEventClient events;
    RETURN_IF_FAILED(events.Init());
    return events.Submit(payload);
}

// The first row that applies. A failure that none lists counts as 0, like a plain success.
DWORD CWorker::ClassifyOutcome(const CSessionDataReader& session)
{
    for (const auto& [result, outcome] : kOutcomeOfResult) {
        if (static_cast<HRESULT>(result) == session.GetResult()) {
            return outcome;
        }
    }
    if (session.m_flag8) {
        return session.GetSucceededCount() != 0 ? 16 : 17;
    }
    const std::pair<bool, DWORD> conditions[] = {
        {session.m_flag5, 1},
        {session.m_flag10, 14},
        {session.m_checkValue != 0, 15},
        {session.m_flag11, 4},
        {session.GetResult() == HRESULT_FROM_WIN32(ERROR_INVALID_SECURITY_DESCR), 4},
    };
    for (const auto& [holds, outcome] : conditions) {
        if (holds) {
            return outcome;
        }
    }
    return 0;
}

} // namespace vaq
