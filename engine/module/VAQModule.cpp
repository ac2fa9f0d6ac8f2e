// The module's entry function and the two exports of a component DLL.

#include "foundation/base/qxObjectBase.h"
#include "foundation/system/qxSingleton.h"

using namespace vaq;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* processExiting)
{
    if (reason == DLL_PROCESS_ATTACH) {
        Trace::Register();
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        g_processExiting = processExiting != nullptr;
        if (const DWORD count = g_objectCount; count != 0) {
            TRACE_ERROR("Objects are still alive", count);
        }
        Trace::Unregister();
    }
    return TRUE;
}

extern "C" LibResult GetFactory(const GUID&, IFactory**)
{
    return LIB_E_INVALIDARG;
}

extern "C" DWORD GetObjectCount()
{
    return g_objectCount;
}
