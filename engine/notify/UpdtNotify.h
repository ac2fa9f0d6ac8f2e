#pragma once

#include "engine/notify/VAQNotifiers.h"
#include "platform/qxString.h"
#include "sdk/qxCollections.h"

#include <bitset>
#include <set>

namespace vaq {

// Tells the suite's components of new content, each group of like content only once. One thread at a time.
class ComponentGroupSet
{
public:
    // S_FALSE without a name or an id; S_OK when the group has been told already; else the notifier's result. A failure
    // leaves the group unmarked, so that its next item tries again.
    HRESULT DispatchComponentUpdate(const wchar_t* contentName, const wchar_t* componentId, IBase* details, bool flag,
                                    bool markNotified);

    // Dispatches and marks each component id of the list, and answers the last result.
    HRESULT DispatchList(const wchar_t* contentName, IValueCollection& componentIds, IBase* details);

    void Clear();

private:
    bool IsNotified(ComponentGroup group, const wchar_t* contentName) const;
    void MarkNotified(ComponentGroup group, const wchar_t* contentName);

    std::bitset<ComponentGroupCount> m_notifiedGroups;

    // Unlisted components have no group of their own, so they are told once for each content name.
    std::set<std::wstring, std::less<>> m_notifiedNames;
};

} // namespace vaq
