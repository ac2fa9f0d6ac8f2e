// The module's surface: its entry function, its five exports, and the worker's class factory.

#include "engine/installer/VAQRXAuthDll.h"
#include "engine/installer/VAQRXDeployDll.h"
#include "engine/session/VAQWorker.h"
#include "foundation/system/qxSingleton.h"

namespace vaq {
namespace {

struct CEngineModule
{
    HINSTANCE m_hInstance = nullptr;
    CSessionGate m_sessionGate;
};

CEngineModule g_module;

class CWorkerFactory final : public CObject<IFactory2>
{
public:
    LibResult CreateInstance(const GUID& interfaceId, void** object) override
    {
        return CreateInstanceEx(interfaceId, object, nullptr);
    }

    LibResult CreateInstanceEx(const GUID& interfaceId, void** object, IModuleLifetimeMgr* manager) override
    {
        return CreateInstanceOf<CWorker>(interfaceId, object, manager, g_module.m_sessionGate);
    }
};

} // namespace

// The module's globals have been constructed before the attach, and are destroyed after the detach.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* processExiting)
{
    if (reason == DLL_PROCESS_ATTACH) {
        Trace::Register();
        g_module.m_hInstance = instance;
        DisableThreadLibraryCalls(instance);
        return g_module.m_sessionGate.IsInitialized();
    }
    if (reason == DLL_PROCESS_DETACH) {
        g_processExiting = processExiting != nullptr;
        if (const DWORD count = g_objectCount; count != 0) {
            TRACE_ERROR("Objects are still alive", count);
        }
        Trace::Unregister();
    }
    return TRUE;
}

extern "C" LibResult GetFactory(const GUID& objectId, IFactory** factory)
{
    if (!factory || objectId != OBJID_Worker) {
        return LIB_E_INVALIDARG;
    }
    CRefPtr<CWorkerFactory> created = NewObject<CWorkerFactory>();
    if (!created) {
        return LIB_E_OUTOFMEMORY;
    }
    *factory = created.Detach();
    return LIB_S_OK;
}

extern "C" DWORD GetObjectCount()
{
    return g_objectCount;
}

extern "C" IAuthorizationManager* CreateAuthorizationManager2Instance()
{
    return CAuthorizationManager::Create();
}

extern "C" IDeploymentManager* CreateDeploymentManager2Instance()
{
    return CDeploymentManager::Create();
}

extern "C" IDeploymentManager* CreateDeploymentManager3Instance()
{
    return CDeploymentManager::Create();
}

} // namespace vaq
