#include "foundation/component/qxKelModuleLifetimeMgrImpl.h"

#include "foundation/base/qxResultMapping.h"
#include "foundation/base/qxStringConvert.h"
#include "foundation/component/qxKelDllLifetimeMgr.h"

namespace vaq {

CRefPtr<IModuleLifetimeMgr> CModuleLifetimeMgrImpl::Create()
{
    return NewObject<CModuleLifetimeMgrImpl>();
}

LibResult CModuleLifetimeMgrImpl::CreateObjectFromModuleEx(HMODULE module, const GUID& objectId,
                                                           const GUID& interfaceId, DWORD flags, void** object)
{
    return CDllLifetimeMgr::CreateObjectFromModule(module, objectId, interfaceId, flags, object);
}

LibResult CModuleLifetimeMgrImpl::CreateObjectFromModule(HMODULE module, const GUID& objectId, const GUID& interfaceId,
                                                         void** object)
{
    return CreateObjectFromModuleEx(module, objectId, interfaceId, 0, object);
}

LibResult CModuleLifetimeMgrImpl::CreateObjectFromPathExW(const wchar_t* path, const GUID& objectId,
                                                          const GUID& interfaceId, DWORD flags, void** object)
{
    return CDllLifetimeMgr::CreateObjectFromPath(path, objectId, interfaceId, flags, this, object);
}

LibResult CModuleLifetimeMgrImpl::CreateObjectFromPathExA(const char* path, const GUID& objectId,
                                                          const GUID& interfaceId, DWORD flags, void** object)
{
    RETURN_UNLESS(path, LIB_E_INVALIDARG);
    CStringW widePath;
    RETURN_UNLESS(StringConvert::ToWide(path, widePath), LIB_E_OUTOFMEMORY);
    return CreateObjectFromPathExW(widePath, objectId, interfaceId, flags, object);
}

LibResult CModuleLifetimeMgrImpl::CreateObjectFromPathW(const wchar_t* path, const GUID& objectId,
                                                        const GUID& interfaceId, void** object)
{
    return CreateObjectFromPathExW(path, objectId, interfaceId, 0, object);
}

LibResult CModuleLifetimeMgrImpl::CreateObjectFromPathA(const char* path, const GUID& objectId, const GUID& interfaceId,
                                                        void** object)
{
    return CreateObjectFromPathExA(path, objectId, interfaceId, 0, object);
}

LibResult CModuleLifetimeMgrImpl::OnObjectReleased(HMODULE module)
{
    return CDllLifetimeMgr::ReleaseModule(module);
}

LibResult CModuleLifetimeMgrImpl::OnObjectCreated(HMODULE module)
{
    return CDllLifetimeMgr::AddRefModule(module);
}

} // namespace vaq
