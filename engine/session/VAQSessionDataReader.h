#pragma once

#include "platform/qxString.h"
#include "sdk/VAQSessionResult.h"
#include "sdk/qxCollections.h"

namespace vaq {

struct SessionItem
{
    CStringW displayName;
    CStringW description;
    DWORD updateStatus = UpdateCategory::NotApplied;
    DWORD updateSubStatus = 0;
    LONG criticality = 0;
    bool rebootRequired = false;
    ULONGLONG fileSize = 0;
    LONG installResultCode = -1;
};

// A session result as typed fields. Its items are those that were applied, whether they succeeded or failed.
class CSessionDataReader
{
public:
    HRESULT Load(IKeyValueCollection* result);

    HRESULT GetResult() const { return m_result; }
    size_t GetItemCount() const { return m_spItems ? m_spItems->GetCount() : 0; }
    size_t GetSucceededCount() const;
    HRESULT GetItem(size_t index, SessionItem& item) const;

    bool m_flag3 = false;
    bool m_flag4 = false;
    bool m_flag5 = false;
    bool m_flag6 = false;
    bool m_flag7 = false;
    bool m_flag8 = false;
    bool m_flag10 = false;
    bool m_flag11 = false;
    DWORD m_checkValue = 0;
    LONG m_callerKind = -1;

private:
    static HRESULT CopyItems(IIndexValueCollection* source, CRefPtr<IIndexValueCollection>& kept);

    HRESULT m_result = E_FAIL;
    CRefPtr<IIndexValueCollection> m_spItems;
};

} // namespace vaq
