#include "foundation/component/qxKelLoaders.h"

#include "foundation/base/qxResultMapping.h"
#include "foundation/component/qxDllLoader.h"
#include "foundation/component/qxKelModulePin.h"

namespace vaq {

LibResult CLoader::BindLibrary(const LibraryName& name)
{
    if (name.module) {
        m_binding.path = CModulePath(name.module);
        RETURN_UNLESS(!m_binding.path.IsEmpty(), LIB_E_FAIL);
    } else {
        RETURN_UNLESS(m_binding.path.Assign(name.path), LIB_E_INVALIDARG);
    }
    return m_binding.library.Load(m_binding.path) ? LIB_S_OK : LIB_E_FAIL;
}

LibResult CCreatorLoader::CreateInstance(const GUID& interfaceId, void** object)
{
    RETURN_UNLESS(object, LIB_E_INVALIDARG);
    *object = nullptr;
    const CRefPtr<IBase> created = Adopt(m_binding.creator());
    RETURN_UNLESS(created, LIB_E_OUTOFMEMORY);
    return created->QueryInterface(interfaceId, object);
}

LibResult CFunctionLoader::Load()
{
    return PinModuleOf(reinterpret_cast<const void*>(m_binding.creator), m_binding.library);
}

LibResult CExportLoader::Load()
{
    RETURN_IF_FAILED(BindLibrary(m_name));
    return m_binding.library.Bind(m_pszExport, m_binding.creator) ? LIB_S_OK : LIB_E_PROC_NOT_FOUND;
}

LibResult CFactoryLoader::CreateInstance(const GUID& interfaceId, void** object)
{
    return m_spFactory->CreateInstance(interfaceId, object);
}

LibResult CFactoryLoader::Load()
{
    RETURN_IF_FAILED(BindLibrary(m_name));
    GetFactoryFunction getFactory = nullptr;
    RETURN_UNLESS(m_binding.library.Bind("GetFactory", getFactory), LIB_E_PROC_NOT_FOUND);
    return ObtainFactory(getFactory, m_objectId, m_spFactory);
}

void CFactoryLoader::Unload()
{
    m_spFactory.Reset();
    CLoader::Unload();
}

CModuleLifetimeLoader::CModuleLifetimeLoader(const GUID& objectId, const wchar_t* path, IModuleLifetimeMgr* manager,
                                             DWORD flags)
    : m_objectId(objectId), m_pszPath(path), m_flags(flags)
{
    m_binding.manager = manager;
}

LibResult CModuleLifetimeLoader::CreateInstance(const GUID& interfaceId, void** object)
{
    if (m_flags == 0) {
        return m_binding.manager->CreateObjectFromPath(m_binding.path, m_objectId, interfaceId, object);
    }
    return m_binding.manager->CreateObjectFromPath(m_binding.path, m_objectId, interfaceId, m_flags, object);
}

LibResult CModuleLifetimeLoader::Load()
{
    return m_binding.path.Assign(m_pszPath) ? LIB_S_OK : LIB_E_INVALIDARG;
}

} // namespace vaq
