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

// A new object with one reference. Only a lack of memory is caught, and it leaves no record: the host hears of it by
// LIB_E_OUTOFMEMORY alone. Neither a factory nor a worker can throw anything else while it is made: they copy no text.
template <class Object, class... Arguments>
LibResult MakeObject(CRefPtr<Object>& created, Arguments&... arguments)
{
    try {
        created = new Object(arguments...);
    } catch (const std::bad_alloc&) {
        return LIB_E_OUTOFMEMORY;
    }
    return LIB_S_OK;
}

class CWorkerFactory final : public CObject<IFactory2>
{
public:
    LibResult CreateInstance(const GUID& interfaceId, void** object) override
    {
        return CreateInstanceEx(interfaceId, object, nullptr);
    }

    // The manager, if any, has counted the birth itself.
    LibResult CreateInstanceEx(const GUID& interfaceId, void** object, IModuleLifetimeMgr* manager) override
    {
        if (!object) {
            return LIB_E_INVALIDARG;
        }
        *object = nullptr;
        CRefPtr<CWorker> worker;
        LibResult result = MakeObject(worker, g_module.m_sessionGate);
        if (SUCCEEDED(result)) {
            result = worker->FinalConstruct();
        }
        if (SUCCEEDED(result)) {
            result = worker->QueryInterface(interfaceId, object);
        }
        if (SUCCEEDED(result)) {
            worker->SetLifetimeManager(manager);
        }
        return result;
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
    CRefPtr<CWorkerFactory> created;
    const LibResult result = MakeObject(created);
    if (SUCCEEDED(result)) {
        *factory = created.Detach();
    }
    return result;
}

extern "C" DWORD GetObjectCount()
{
    return g_objectCount;
}

} // namespace vaq
