#pragma once

#include "engine/postupdate/VAQCallbackDataHandler.h"
#include "foundation/component/qxTrustedDllLoader.h"
#include "sdk/qxSettings.h"

namespace vaq {

// Owns a settings manager and the library that it came from.
struct CSettingsManagerHolder
{
    CSettingsDllLoader m_loader;
    CRefPtr<ISettingsManagerEx> m_manager; // Null, although ready, when the store lacks the interface.
    bool m_ready = false;
};

HRESULT EnsureSettingsManager(CSettingsManagerHolder& holder);

// For each item in the bag that was applied: keeps its error counter and offers its result ping. Then, if `rebootFlag`
// allows it and an item needs a reboot: the prompt and the nag. Without a settings manager the defaults hold.
HRESULT RunPostUpdateProcessing(CSettingsManagerHolder& holder, IKeyValueCollection* bag,
                                const CCallbackDataHandler& callbackData, bool rebootFlag);

} // namespace vaq
