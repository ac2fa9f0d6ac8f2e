// The three ways in which the engine gets an object of a sibling library. Each may answer success without an object.
#pragma once

#include "foundation/component/qxTrustedDllLoader.h"

namespace vaq {

// By object id, from the library that its registration names. That library stays loaded.
HRESULT CreateFactoryObject(const GUID& objectId, const GUID& interfaceId, void** object);

template <class Interface>
HRESULT CreateFactoryObject(const GUID& objectId, CRefPtr<Interface>& object)
{
    return CreateFactoryObject(objectId, Interface::Ids[0], object.PutVoid());
}

// Through the module lifetime manager, which checks the library's trust and frees it once it has idled.
LibResult CreateObjectInDll(const wchar_t* dllPath, const GUID& objectId, const GUID& interfaceId,
                            IModuleLifetimeMgr* manager, void** object);
LibResult CreateObjectInDll(DirectoryQuery directory, const wchar_t* fileName, const GUID& objectId,
                            const GUID& interfaceId, void** object);

template <class Interface>
LibResult CreateObjectInDll(DirectoryQuery directory, const wchar_t* fileName, const GUID& objectId,
                            CRefPtr<Interface>& object)
{
    return CreateObjectInDll(directory, fileName, objectId, Interface::Ids[0], object.PutVoid());
}

// From a library that is checked, loaded and freed for this one object.
template <class Interface, class Loader = CTrustedDllLoader>
class CSiblingObject
{
public:
    // `load` is a member of the loader family below.
    template <class Load>
    LibResult Create(Load&& load, const GUID& objectId)
    {
        const LibResult result = m_loader.IsLoaded() ? LIB_S_OK : load(m_loader);
        return FAILED(result) ? result : m_loader.CreateObject(objectId, m_spObject);
    }

    operator Interface*() const { return m_spObject; }
    Interface* operator->() const { return m_spObject; }

private:
    Loader m_loader;
    CRefPtr<Interface> m_spObject; // Released before its library is freed.
};

// The suite's folders, by the buffer protocol.
bool ExpandInstallDir(wchar_t* buffer, size_t& size);
bool ExpandInstallDir64(wchar_t* buffer, size_t& size);
bool ExpandLibraryRoot(wchar_t* buffer, size_t& size); // Falls back to this module's folder.

// The loader family.
LibResult LoadDefinitionsUtilityDll(CDllLoader& loader);
LibResult LoadIpcDll(CDllLoader& loader);
LibResult LoadDeploymentCallbackDll(CDllLoader& loader);
LibResult LoadDllFromLibraryRoot(CDllLoader& loader, const wchar_t* fileName);
LibResult LoadDllFromLibraryRootToken(CDllLoader& loader, const wchar_t* fileName);
LibResult LoadDllFromInstallDir64(CDllLoader& loader, const wchar_t* fileName);

} // namespace vaq
