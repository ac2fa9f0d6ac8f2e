// A notifier loads the library of one of the suite's components, makes one call, and lets go again. None throws.
#pragma once

#include "sdk/qxBase.h"

namespace vaq {

enum ComponentGroup : DWORD
{
    CG_Unlisted = 0,
    CG_MalwareDefs = 1,
    CG_CompactMalwareDefs = 2,
    CG_IncrementalDefs = 3,
    CG_CommunityDefs = 4,
    CG_NetworkRuleDefs = 5,
    CG_IntrusionDefs = 6,
    CG_SPAM_DEFS = 7,
    CG_ReputationAllowList = 8,
    CG_ReputationRevocations = 9,
    CG_ReputationSettings = 10,
    CG_BehaviorDefs = 11,
    CG_AccountServiceConfig = 14,
    CG_RealtimeScanConfig = 15,
    CG_StandardDefs = 16,
    CG_ThreatFeedDefs = 17,
    CG_EngineDefs = 18,
    ComponentGroupCount,
};

HRESULT NotifyAntivirusComponent(ComponentGroup group, IBase* details);
HRESULT NotifyCommunityComponent(IBase* details);
HRESULT NotifyFirewallComponent();
HRESULT NotifyAntispamComponent();
HRESULT NotifyAccountServiceComponent(IBase* details);
HRESULT NotifyDefinitionsManager(const wchar_t* contentName, bool flag, IBase* details);

} // namespace vaq
