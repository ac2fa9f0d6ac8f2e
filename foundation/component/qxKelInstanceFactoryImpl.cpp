#include "foundation/component/qxKelInstanceFactoryImpl.h"

#include "foundation/base/qxResultMapping.h"

namespace vaq {

LibResult CInstanceFactoryImpl::RegisterViaLifetimeMgr(const GUID& objectId, const wchar_t* path,
                                                       IModuleLifetimeMgr* manager, DWORD flags)
{
    return RegisterSource(objectId, CModuleLifetimeSource(path, manager, flags));
}

LibResult CInstanceFactoryImpl::RegisterModule(const GUID& objectId, HMODULE module)
{
    return RegisterSource(objectId, CModuleFactorySource(module));
}

LibResult CInstanceFactoryImpl::RegisterDll(const GUID& objectId, const wchar_t* path)
{
    return RegisterSource(objectId, CFactorySource(path));
}

LibResult CInstanceFactoryImpl::RegisterModuleExport(const GUID& objectId, HMODULE module, const char* exportName)
{
    return RegisterSource(objectId, CModuleExportSource(module, exportName));
}

LibResult CInstanceFactoryImpl::RegisterDllExport(const GUID& objectId, const wchar_t* path, const char* exportName)
{
    return RegisterSource(objectId, CExportSource(path, exportName));
}

LibResult CInstanceFactoryImpl::RegisterCreator(const GUID& objectId, CreatorFunction creator)
{
    return RegisterSource(objectId, CFunctionSource(creator));
}

LibResult CInstanceFactoryImpl::Unregister(const GUID& objectId)
{
    ObjectIdMap<Entry>::node_type removed; // Lets go of its loader after the lock.
    const CExclusiveLock lock(m_lock);
    RETURN_UNLESS(lock.IsLocked(), LIB_E_FAIL);
    const auto found = m_entries.find(objectId);
    RETURN_UNLESS(found != m_entries.end(), LIB_E_INVALIDARG);
    if (--found->second.useCount == 0) {
        removed = m_entries.extract(found);
    }
    return LIB_S_OK;
}

LibResult CInstanceFactoryImpl::CreateInstance(const GUID& objectId, const GUID& interfaceId, void** object)
{
    RETURN_UNLESS(object, LIB_E_INVALIDARG);
    *object = nullptr;
    CRefPtr<ILoader> loader = FindLoader(objectId);
    if (!loader) {
        RETURN_IF_FAILED(AutoRegister(objectId));
        loader = FindLoader(objectId);
    }
    RETURN_UNLESS(loader, LIB_E_INVALIDARG);
    return loader->CreateInstance(interfaceId, object);
}

bool CInstanceFactoryImpl::CanCreate(const GUID& objectId)
{
    return IsRegistered(objectId) || g_ObjectRepository.IsRegistered(objectId);
}

LibResult CInstanceFactoryImpl::RegisterFromRepository(const GUID& objectId, IModuleLifetimeMgr* manager, DWORD flags)
{
    CStringW path;
    RETURN_UNLESS(g_ObjectRepository.GetPath(objectId, path), LIB_E_INVALIDARG);
    return RegisterViaLifetimeMgr(objectId, path, manager, flags);
}

bool CInstanceFactoryImpl::IsRegistered(const GUID& objectId)
{
    return FindLoader(objectId) != nullptr;
}

// When another thread has put in a loader of its own meanwhile, the source is compared with that one.
LibResult CInstanceFactoryImpl::RegisterSource(const GUID& objectId, const CLoaderSource& source)
{
    LibResult result = LIB_S_FALSE;
    while (result == LIB_S_FALSE) {
        CRefPtr<ILoader> loader;
        RETURN_IF_FAILED(ObtainLoader(objectId, source, loader));
        result = Guard(LIB_E_OUTOFMEMORY, [&] { return AddUse(objectId, loader); });
    }
    return result;
}

// The registered loader if it serves this source, or a new one when the id has none.
LibResult CInstanceFactoryImpl::ObtainLoader(const GUID& objectId, const CLoaderSource& source,
                                             CRefPtr<ILoader>& loader)
{
    loader = FindLoader(objectId);
    if (loader) {
        const bool same = loader->GetKind() == source.GetKind() && source.IsSameSource(loader->GetBinding());
        return same ? LIB_S_OK : LIB_E_INVALIDARG;
    }
    RETURN_UNLESS(source.IsValid(), LIB_E_INVALIDARG);
    loader = source.CreateLoader(objectId);
    return loader ? loader->Load() : LIB_E_OUTOFMEMORY;
}

// LIB_S_FALSE when the id has another loader.
LibResult CInstanceFactoryImpl::AddUse(const GUID& objectId, ILoader* loader)
{
    const CExclusiveLock lock(m_lock);
    RETURN_UNLESS(lock.IsLocked(), LIB_E_FAIL);
    Entry& entry = m_entries.try_emplace(objectId, Entry{loader}).first->second;
    if (entry.loader != loader) {
        return LIB_S_FALSE;
    }
    ++entry.useCount;
    return LIB_S_OK;
}

LibResult CInstanceFactoryImpl::AutoRegister(const GUID& objectId)
{
    CStringW path;
    RETURN_UNLESS(g_ObjectRepository.GetPath(objectId, path), LIB_E_INVALIDARG);
    return RegisterDll(objectId, path);
}

CRefPtr<ILoader> CInstanceFactoryImpl::FindLoader(const GUID& objectId)
{
    const CSharedLock lock(m_lock);
    RETURN_UNLESS(lock.IsLocked(), nullptr);
    const auto found = m_entries.find(objectId);
    return found != m_entries.end() ? found->second.loader : nullptr;
}

} // namespace vaq
