// The module's surface: its entry function, the component model's two exports, and the worker's class factory. The
// definitions installer's three exports live beside the objects that they make.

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
        if (!object) {
            return LIB_E_INVALIDARG;
        }
        *object = nullptr;
        // A worker copies no text as it is made, so a lack of memory is all that it can throw.
        return CatchOutOfMemory([&] {
            const CRefPtr<CWorker> worker = new CWorker(g_module.m_sessionGate);
            return HandOutInstance(worker, interfaceId, object, manager);
        });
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
    return CatchOutOfMemory([&] {
        *factory = CRefPtr<CWorkerFactory>(new CWorkerFactory).Detach();
        return LIB_S_OK;
    });
}

extern "C" DWORD GetObjectCount()
{
    return g_objectCount;
}

} // namespace vaq
