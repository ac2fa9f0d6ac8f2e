#pragma once

#include "sdk/VAQServices.h"

namespace vaq {

// Submits a session's result to the suite's global event manager. It lives for one publication.
class CGlobalEventClient
{
public:
    // E_INVALIDARG when the event system is not running.
    HRESULT Init();
    HRESULT Submit(IBase* payload);

    // Given no manager, it asks a new one.
    static bool IsActive(IGlobalEventManager* manager);

private:
    CRefPtr<IGlobalEventManager> m_spEventManager;
    CRefPtr<IGlobalEventProvider> m_spProvider;
};

} // namespace vaq
