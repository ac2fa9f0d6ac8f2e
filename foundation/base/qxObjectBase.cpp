/*
 * Counts the module's live objects and deletes each when its last reference goes;
 * AttachLifetimeManager reports a birth to the manager, ReleaseReference the death.
 */
#include "foundation/base/qxObjectBase.h"

#include "foundation/base/qxResultMapping.h"

namespace vaq {

std::atomic<DWORD> g_objectCount;

CObjectBase::~CObjectBase()
{
    m_spLifetimeManager.Reset();
    --g_objectCount;
}

void CObjectBase::SetLifetimeManager(IModuleLifetimeMgr* manager)
{
    if (manager != m_spLifetimeManager) {
        m_spLifetimeManager = manager;
    }
}

LibResult CObjectBase::AttachLifetimeManager(IModuleLifetimeMgr* manager)
{
    if (manager) {
        // A manager that refuses the birth isn't stored here, so it hears of no death either.
        RETURN_IF_FAILED(manager->OnObjectCreated(GetThisModule()));
    }
    SetLifetimeManager(manager);
    return LIB_S_OK;
}

// The object is gone before its manager hears of the death.
ULONGLONG CObjectBase::ReleaseReference()
{
    if (const ULONGLONG remaining = --m_referenceCount; remaining != 0) {
        return remaining;
    }
    FinalRelease();
    // Keeps the manager alive past the destructor, which drops the member's reference.
    const CRefPtr<IModuleLifetimeMgr> manager = m_spLifetimeManager;
    delete this;
    if (manager) {
        manager->OnObjectReleased(GetThisModule());
    }
    return 0;
}

} // namespace vaq
