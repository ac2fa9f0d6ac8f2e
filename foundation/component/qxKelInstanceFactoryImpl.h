#pragma once

#include "foundation/component/qxKelLoaderSources.h"
#include "foundation/component/qxKelObjectRepository.h"
#include "foundation/system/qxReadWriteLock.h"

namespace vaq {

// Maps object ids to their loaders. An id that nobody registered is looked up in the object repository and registered
// on the spot. A failed registration leaves nothing behind. Any thread may call.
//
// Only the map is touched under the lock. Creating, loading and freeing run other people's code, which may call back or
// wait for the system's loader lock.
class CInstanceFactoryImpl final : public CObject<IInstanceFactory>
{
public:
    LibResult RegisterViaLifetimeMgr(const GUID& objectId, const wchar_t* path, IModuleLifetimeMgr* manager,
                                     DWORD flags) override;
    LibResult RegisterModule(const GUID& objectId, HMODULE module) override;
    LibResult RegisterDll(const GUID& objectId, const wchar_t* path) override;
    LibResult RegisterModuleExport(const GUID& objectId, HMODULE module, const char* exportName) override;
    LibResult RegisterDllExport(const GUID& objectId, const wchar_t* path, const char* exportName) override;
    LibResult RegisterCreator(const GUID& objectId, CreatorFunction creator) override;
    LibResult Unregister(const GUID& objectId) override;
    LibResult CreateInstance(const GUID& objectId, const GUID& interfaceId, void** object) override;
    bool CanCreate(const GUID& objectId) override;
    LibResult RegisterFromRepository(const GUID& objectId, IModuleLifetimeMgr* manager, DWORD flags) override;
    bool IsRegistered(const GUID& objectId) override;

private:
    struct Entry
    {
        CRefPtr<ILoader> loader;
        ULONGLONG useCount = 0;
    };

    LibResult RegisterSource(const GUID& objectId, const CLoaderSource& source);
    LibResult ObtainLoader(const GUID& objectId, const CLoaderSource& source, CRefPtr<ILoader>& loader);
    LibResult AddUse(const GUID& objectId, ILoader* loader);
    LibResult AutoRegister(const GUID& objectId);
    CRefPtr<ILoader> FindLoader(const GUID& objectId);

    CReadWriteLock m_lock; // Guards the entries.
    ObjectIdMap<Entry> m_entries;
};

// A new factory that knows the built-in objects. Null when memory ran out.
CRefPtr<IInstanceFactory> CreateInstanceFactory();

} // namespace vaq
