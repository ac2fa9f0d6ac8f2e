/*
 * Keeps the outcome reported for each package under a lock, and later writes it into a list of
 * results. ReadRecord turns a result object into a plain record, Add files such a record under its
 * entry id, and Merge finds it again by the id that each result carries. Records are copied into
 * and out of the map, so no reference to its contents outlives the lock.
 */
#include "engine/postupdate/VAQCallbackDataHandler.h"

#include "engine/include/VAQValues.h"
#include "foundation/base/qxExceptionInfo.h"
#include "foundation/base/qxResultMapping.h"
#include "sdk/VAQSessionResult.h"
#include "sdk/VAQUpdateClient.h"

namespace vaq {
namespace {

bool IsFinal(const CallbackRecord& record)
{
    // Relies on the final statuses forming one unbroken range; both ends belong to it.
    return record.ReturnStatus >= ReturnStatus_FirstFinal && record.ReturnStatus <= ReturnStatus_LastFinal;
}

// False when the outcome itself could not be stored.
bool WriteOutcome(const CallbackRecord& record, IKeyValueCollection& result)
{
    result.SetStringW(ResultRecordKey::ContentType, record.ContentType);
    result.SetStringW(ResultRecordKey::ContentHandler, record.ContentHandler);
    // Only this write decides the answer. Failures to store the other values are ignored, and the
    // two texts above may already have been written when it fails.
    RETURN_UNLESS(result.SetDWord(ResultRecordKey::ReturnStatus, record.ReturnStatus), false);
    result.SetDWord(ResultRecordKey::ReturnErrorId, record.ReturnErrorId);
    result.SetDWord(ResultRecordKey::ReturnErrorParam, record.ReturnErrorParam);
    result.SetStringW(ResultRecordKey::ReturnErrorString, record.ReturnErrorString);
    return true;
}

// The other values of a result object may be missing; without this one the outcome is unknown.
DWORD ReadReturnStatus(IKeyValueCollection& resultObject, const CStringW& entryId)
{
    const std::optional<DWORD> status = FindDWord(&resultObject, CallbackDataKey::ReturnStatus);
    if (!status) {
        TRACE_ERROR("A result object lacks its return status", entryId);
    }
    return status.value_or(0);
}

} // namespace

HRESULT CCallbackDataHandler::Add(const CallbackRecord& record)
{
    const CScopedLock lock(m_lock);
    // A lack of memory answers E_OUTOFMEMORY and a duplicate id E_FAIL, so a caller can tell them
    // apart. In both cases the map is as before.
    return Guard(E_OUTOFMEMORY,
                 [&] { return m_records.try_emplace(record.UpdateEntryId, record).second ? S_OK : E_FAIL; });
}

bool CCallbackDataHandler::Find(const CStringW& entryId, CallbackRecord& record, bool finalOnly) const
{
    const CScopedLock lock(m_lock);
    record = {};
    const auto found = m_records.find(entryId);
    if (found == m_records.end() || (finalOnly && !IsFinal(found->second))) {
        return false;
    }
    // The copy goes into a temporary first and is then moved. If copying throws, the caller's
    // record is still the cleared one, not one filled halfway.
    return !Attempt([&] { record = CallbackRecord(found->second); }).HasException();
}

HRESULT CCallbackDataHandler::Merge(IIndexValueCollection* results) const
{
    RETURN_UNLESS(results, E_INVALIDARG);
    const size_t count = results->GetCount();
    for (size_t position = 0; position < count; ++position) {
        const auto result = GetObjectAs<IKeyValueCollection>(results, position);
        const std::optional<CStringW> entryId = FindText(result, ResultRecordKey::EntryId);
        CallbackRecord record;
        // Find takes the lock anew for each item, so records added by other threads during the
        // loop may still be merged. A result without a final record keeps its values.
        if (entryId && Find(*entryId, record, /*finalOnly=*/true) && !WriteOutcome(record, *result)) {
            break;
        }
    }
    return S_OK;
}

void CCallbackDataHandler::RemoveAll()
{
    const CScopedLock lock(m_lock);
    m_records.clear();
}

// The record is filled only once all of it has been read.
bool CCallbackDataHandler::ReadRecord(IKeyValueCollection* resultObject, CallbackRecord& record)
{
    // A null object leaves the caller's record as it was; a lack of memory further down resets it
    // instead.
    RETURN_UNLESS(resultObject, false);
    // Values that are absent become an empty text or 0, so an incomplete object still gives a
    // valid record.
    const auto text = [&](size_t key) { return FindStringObject(resultObject, key).value_or(CStringW()); };
    const auto number = [&](size_t key) { return FindDWord(resultObject, key).value_or(0); };

    record = Guard({}, [&] {
        CallbackRecord read;
        read.UpdateEntryId = text(CallbackDataKey::UpdateEntryId);
        read.ContentType = text(CallbackDataKey::ContentType);
        read.ContentHandler = text(CallbackDataKey::ContentHandler);
        // Has to follow the reading of the entry id, which the trace for a missing status names.
        read.ReturnStatus = ReadReturnStatus(*resultObject, read.UpdateEntryId);
        read.ReturnErrorId = number(CallbackDataKey::ReturnErrorId);
        read.ReturnErrorParam = number(CallbackDataKey::ReturnErrorParam);
        // Update clients store this one either way.
        read.ReturnErrorString = FindAnyText(resultObject, CallbackDataKey::ReturnErrorString).value_or(CStringW());
        // Set last. If anything before it throws, Guard yields a default record, whose valid is
        // false, and that becomes the answer.
        read.valid = true;
        return read;
    });
    return record.valid;
}

bool CCallbackDataHandler::GetDetails(IKeyValueCollection* resultObject, CRefPtr<IKeyValueCollection>& details)
{
    // A missing status compares unequal to any value, so it counts as not deployed, and the
    // details are not looked up.
    return FindDWord(resultObject, CallbackDataKey::ReturnStatus) == ReturnStatus_Deployed &&
           GetCollectionValue(resultObject, CallbackDataKey::Details, details);
}

} // namespace vaq
