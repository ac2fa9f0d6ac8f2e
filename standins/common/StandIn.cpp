#include "standins/common/StandIn.h"

#include "foundation/system/qxDynamicLibrary.h"
#include "foundation/system/qxSplitPath.h"

namespace vaq::standin {
namespace {

GetStageFunction g_getStage;
CStringW g_baseName;

IStage* FindStage()
{
    return g_getStage ? g_getStage() : nullptr;
}

} // namespace

LONG Announce(const wchar_t* call, IBase* object, LONG usual)
{
    IStage* stage = FindStage();
    return stage ? stage->OnCall(g_baseName + L"." + call, object, usual) : usual;
}

CRefPtr<IBase> Fetch(const wchar_t* name)
{
    IStage* stage = FindStage();
    return stage ? stage->Fetch(g_baseName + L"." + name) : nullptr;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*)
{
    if (reason != DLL_PROCESS_ATTACH) {
        return TRUE;
    }
    CSplitPath path;
    if (!path.SplitModule(instance)) {
        return FALSE;
    }
    g_baseName = std::move(path.m_fileName);
    g_getStage = FindExport<GetStageFunction>(GetModuleHandleW(nullptr), kGetStageExport);
    // A scripted failure here makes the loading of the DLL itself fail. The name and the export
    // must be set before this first call.
    return SUCCEEDED(Cue(L"Load()"));
}

extern "C" LibResult GetFactory(const GUID& objectId, IFactory** factory)
{
    *factory = FindFactory(objectId).Detach();
    return *factory ? LIB_S_OK : LIB_E_INVALIDARG;
}

extern "C" DWORD GetObjectCount()
{
    return g_objectCount;
}

} // namespace vaq::standin
