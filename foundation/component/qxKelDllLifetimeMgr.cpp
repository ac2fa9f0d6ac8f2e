#include "foundation/component/qxKelDllLifetimeMgr.h"

#include "foundation/base/qxExceptionInfo.h"
#include "foundation/component/qxKelDllLifetimeMgrLocal.h"
#include "foundation/system/qxSingleton.h"

namespace vaq {
namespace {

CSingleton<CDllLifetimeMgrLocal> g_DllLifetimeMgr;

CDllLifetimeMgrLocal* EnsureManager()
{
    return g_DllLifetimeMgr.Get([] { return Guard(nullptr, [] { return new CDllLifetimeMgrLocal; }); });
}

template <class Operation, class... Arguments>
LibResult Forward(Operation operation, const Arguments&... arguments)
{
    CDllLifetimeMgrLocal* manager = EnsureManager();
    return manager ? (manager->*operation)(arguments...) : LIB_E_OUTOFMEMORY;
}

} // namespace

LibResult CDllLifetimeMgr::CreateObjectFromModule(HMODULE module, const GUID& objectId, const GUID& interfaceId,
                                                  DWORD flags, void** object)
{
    return Forward(&CDllLifetimeMgrLocal::CreateObjectFromModule, module, objectId, interfaceId, flags, object);
}

LibResult CDllLifetimeMgr::CreateObjectFromPath(const wchar_t* path, const GUID& objectId, const GUID& interfaceId,
                                                DWORD flags, IModuleLifetimeMgr* manager, void** object)
{
    return Forward(&CDllLifetimeMgrLocal::CreateObjectFromPath, path, objectId, interfaceId, flags, manager, object);
}

LibResult CDllLifetimeMgr::ReleaseModule(HMODULE module)
{
    return Forward(&CDllLifetimeMgrLocal::ReleaseModule, module);
}

LibResult CDllLifetimeMgr::AddRefModule(HMODULE module)
{
    return Forward(&CDllLifetimeMgrLocal::AddRefModule, module);
}

LibResult CDllLifetimeMgr::UnloadUnused(HMODULE keep)
{
    return Forward(&CDllLifetimeMgrLocal::UnloadUnused, keep);
}

} // namespace vaq
