/*
 * Maps a component id to its group through a fixed table, and the group to one notifier call. A
 * dispatch first looks for a mark, kept by group or, for unlisted ids, by content name; it
 * notifies only if there is none, and marks afterwards. These marks are the only state of a
 * ComponentGroupSet, and Clear drops them all. Standard definitions take a longer path, which also
 * sets the low bandwidth mode and may send pings.
 */
#include "engine/notify/UpdtNotify.h"

#include "engine/include/LowBandwidthModeSupport.h"
#include "engine/include/VAQLBModeUtils.h"
#include "engine/include/VAQValues.h"
#include "foundation/base/qxExceptionInfo.h"
#include "foundation/base/qxResultMapping.h"
#include "sdk/VAQComponents.h"

#include <algorithm>

namespace vaq {
namespace {

struct ComponentRow
{
    std::wstring_view componentId;
    ComponentGroup group;
    const wchar_t* groupName;
};

// The stringized argument joins the wide literal, so the trace shows the enumerator as written,
// such as CG_SPAM_DEFS.
#define ROW(componentId, group) {componentId, group, L"" #group}

// Stands for an id that the table lacks, so a lookup yields a row in either case and its caller
// needs no null check.
constexpr ComponentRow kUnlisted = ROW(L"", CG_Unlisted);

// Each id once. The lookup stops at the first match, so rows that repeat an earlier id could never be reached.
constexpr ComponentRow ComponentGroupTable[] = {
    ROW(COMPONENT_MalwareDefs, CG_MalwareDefs),
    ROW(COMPONENT_MalwareDefs2, CG_MalwareDefs),
    ROW(COMPONENT_CompactMalwareDefs, CG_CompactMalwareDefs),
    ROW(COMPONENT_CompactMalwareDefs2, CG_CompactMalwareDefs),
    ROW(COMPONENT_IncrementalDefs, CG_IncrementalDefs),
    ROW(COMPONENT_CommunityDefs, CG_CommunityDefs),
    ROW(COMPONENT_NetworkRuleDefs, CG_NetworkRuleDefs),
    ROW(COMPONENT_IntrusionDefs, CG_IntrusionDefs),
    ROW(COMPONENT_IntrusionDefs2, CG_IntrusionDefs),
    ROW(COMPONENT_IntrusionDefs3, CG_IntrusionDefs),
    ROW(COMPONENT_IntrusionDefs4, CG_IntrusionDefs),
    ROW(COMPONENT_SpamDefs, CG_SPAM_DEFS),
    ROW(COMPONENT_ReputationAllowList, CG_ReputationAllowList),
    ROW(COMPONENT_ReputationRevocations, CG_ReputationRevocations),
    ROW(COMPONENT_ReputationSettings, CG_ReputationSettings),
    ROW(COMPONENT_BehaviorDefs, CG_BehaviorDefs),
    ROW(COMPONENT_BehaviorDefs2, CG_BehaviorDefs),
    ROW(COMPONENT_AccountServiceConfig, CG_AccountServiceConfig),
    ROW(COMPONENT_RealtimeScanConfig, CG_RealtimeScanConfig),
    ROW(COMPONENT_ThreatFeedDefs, CG_ThreatFeedDefs),
    ROW(COMPONENT_RuntimeDefs, CG_EngineDefs),
    ROW(COMPONENT_StandardDefs, CG_StandardDefs),
    ROW(COMPONENT_StandardDefs2, CG_StandardDefs),
    ROW(COMPONENT_CompactModel_Static, CG_StandardDefs),
};

#undef ROW

// Letter case counts.
const ComponentRow& FindComponent(std::wstring_view componentId)
{
    const auto* row = std::ranges::find(ComponentGroupTable, componentId, &ComponentRow::componentId);
    return row != std::end(ComponentGroupTable) ? *row : kUnlisted;
}

// Makes the new content the installation's default flavour. Only a change of flavour is worth a ping.
HRESULT SwitchDefinitions(const wchar_t* contentName, IBase* details)
{
    // Both modes are read before anything is written, so every later step works from the same
    // comparison.
    const bool current = IsLowBandwidthDefsActive();
    const bool wanted = IsLowBandwidthModeEnabled();
    const bool changing = wanted != current;

    // A failed write does not end the switch: the mode is still set and the component still told.
    // One change of flavour can therefore send two pings, DefaultNotWritten and then the stage
    // chosen below.
    if (const HRESULT written = SetDefaultDefs(contentName); FAILED(written) && changing) {
        SendLowBandwidthPing(wanted, SwitchStage::DefaultNotWritten, written);
    }
    SetInLowBandwidthMode(wanted);

    const HRESULT hr = NotifyAntivirusComponent(CG_StandardDefs, details);
    if (changing) {
        SendLowBandwidthPing(wanted, FAILED(hr) ? SwitchStage::NotificationRefused : SwitchStage::Completed, hr);
    }
    return hr;
}

HRESULT NotifyGroup(ComponentGroup group, const wchar_t* contentName, IBase* details, bool flag)
{
    // Listed groups without a case, such as CG_IntrusionDefs, go to the definitions manager along
    // with the unlisted ids. A group newly added to the table does too, until it gets a case here.
    // Only that default path uses the flag.
    switch (group) {
    case CG_MalwareDefs:
    case CG_CompactMalwareDefs:
    case CG_IncrementalDefs:
        return NotifyAntivirusComponent(group, details);
    case CG_CommunityDefs:
        return NotifyCommunityComponent(details);
    case CG_NetworkRuleDefs:
        return NotifyFirewallComponent();
    case CG_SPAM_DEFS:
        return NotifyAntispamComponent();
    case CG_AccountServiceConfig:
        return NotifyAccountServiceComponent(details);
    case CG_StandardDefs:
        return SwitchDefinitions(contentName, details);
    default:
        return NotifyDefinitionsManager(contentName, flag, details);
    }
}

} // namespace

HRESULT ComponentGroupSet::DispatchComponentUpdate(const wchar_t* contentName, const wchar_t* componentId,
                                                   IBase* details, bool flag, bool markNotified)
{
    if (!contentName || !componentId) {
        return S_FALSE;
    }
    const ComponentRow& component = FindComponent(componentId);
    // Existing marks count even when markNotified is false. After COMPONENT_MalwareDefs has been
    // marked, COMPONENT_MalwareDefs2 stops here, because both rows carry CG_MalwareDefs; for a
    // listed group the content name plays no part.
    if (IsNotified(component.group, contentName)) {
        return S_OK;
    }
    const HRESULT hr = NotifyGroup(component.group, contentName, details, flag);
    TRACE_INFO("A group was notified", component.groupName, contentName, hr);
    if (SUCCEEDED(hr) && markNotified) {
        MarkNotified(component.group, contentName);
    }
    return hr;
}

HRESULT ComponentGroupSet::DispatchList(const wchar_t* contentName, IValueCollection& componentIds, IBase* details)
{
    // Stays S_FALSE if no position yields a text. A failure does not stop the loop, and later
    // results replace it: E_FAIL followed by S_OK answers S_OK, so the trace is the only sign of
    // the first.
    HRESULT hr = S_FALSE;
    const size_t count = componentIds.GetCount();
    for (size_t position = 0; position < count; ++position) {
        if (const std::optional<CStringW> id = FindText(&componentIds, position)) {
            hr = DispatchComponentUpdate(contentName, *id, details, /*flag=*/false, /*markNotified=*/true);
            TRACE_IF_FAILED(hr);
        }
    }
    return hr;
}

void ComponentGroupSet::Clear()
{
    m_notifiedGroups.reset();
    m_notifiedNames.clear();
}

bool ComponentGroupSet::IsNotified(ComponentGroup group, const wchar_t* contentName) const
{
    // The name must not be null here; DispatchComponentUpdate has checked that. The bit of
    // CG_Unlisted is never set, since one bit would silence all unlisted components at once.
    return group == CG_Unlisted ? m_notifiedNames.contains(contentName) : m_notifiedGroups[group];
}

void ComponentGroupSet::MarkNotified(ComponentGroup group, const wchar_t* contentName)
{
    if (group == CG_Unlisted) {
        // Storing the name can run out of memory. The name then stays unmarked, and a later item
        // with it notifies again.
        Attempt([&] { m_notifiedNames.emplace(contentName); });
    } else {
        m_notifiedGroups[group] = true;
    }
}

} // namespace vaq
