#pragma once

#include "foundation/system/qxSynchronize.h"
#include "platform/qxString.h"
#include "sdk/qxCollections.h"

#include <map>

namespace vaq {

// What the update client said about one package.
struct CallbackRecord
{
    bool valid = false;
    CStringW ContentType;
    CStringW ContentHandler;
    CStringW ReturnErrorString;
    CStringW UpdateEntryId;
    DWORD ReturnStatus = 0;
    DWORD ReturnErrorId = 0;
    DWORD ReturnErrorParam = 0;
};

// The callback records of one session, by entry id. Any thread may use it, and nothing throws.
class CCallbackDataHandler
{
public:
    // The first record of an entry id stays; another answers E_FAIL.
    HRESULT Add(const CallbackRecord& record);

    // `record` is cleared unless the answer is true. With `finalOnly`, only a final outcome counts.
    bool Find(const CStringW& entryId, CallbackRecord& record, bool finalOnly) const;

    // Adds the final outcomes to a list of collections keyed by ResultRecordKey.
    HRESULT Merge(IIndexValueCollection* results) const;

    void RemoveAll();

    // From the collection under CallbackKey::ResultObject.
    static bool ReadRecord(IKeyValueCollection* resultObject, CallbackRecord& record);
    static bool GetDetails(IKeyValueCollection* resultObject, CRefPtr<IKeyValueCollection>& details);

private:
    mutable CCriticalSection m_lock;
    std::map<CStringW, CallbackRecord> m_records; // Guarded by m_lock.
};

} // namespace vaq
