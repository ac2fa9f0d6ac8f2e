#pragma once

#include "foundation/system/qxDynamicLibrary.h"
#include "sdk/qxComponent.h"

namespace vaq {

// The two exports that make a DLL a component DLL.
struct ComponentExports
{
    // Both or neither.
    static ComponentExports Of(HMODULE module);

    bool IsBound() const { return getFactory != nullptr; }

    GetFactoryFunction getFactory = nullptr;
    GetObjectCountFunction getObjectCount = nullptr;
};

// Calls a DLL's GetFactory. After success there is a factory.
LibResult ObtainFactory(GetFactoryFunction getFactory, const GUID& objectId, CRefPtr<IFactory>& factory);

// Holds one component DLL and creates its objects, which must be released before the loader lets go of it.
// A failed load leaves the loader empty. One thread at a time.
class CDllLoader : CNonCopyable
{
public:
    virtual ~CDllLoader() = default;

    // A loader that is loaded keeps the library that it has.
    LibResult Load(const wchar_t* path);
    bool IsLoaded() const { return m_exports.IsBound(); }
    virtual void Unload();

    LibResult CreateObject(const GUID& objectId, const GUID& interfaceId, void** object) const;

    template <class Interface>
    LibResult CreateObject(const GUID& objectId, CRefPtr<Interface>& object) const
    {
        return CreateObject(objectId, Interface::Ids[0], object.PutVoid());
    }

protected:
    // Decides whether the file may be loaded.
    virtual LibResult Verify(const wchar_t* /*path*/) { return LIB_S_OK; }

private:
    CDynamicLibrary m_library;
    ComponentExports m_exports;
};

// Names a folder by the buffer protocol.
using DirectoryQuery = bool (*)(wchar_t* buffer, size_t& size);

// Loads the file from that folder. LIB_E_PATH_NOT_FOUND when there is no such folder or file, LIB_E_OUTOFMEMORY when
// memory ran out; neither is traced, and nothing is thrown.
LibResult LoadSiblingDll(CDllLoader& loader, DirectoryQuery getDirectory, const wchar_t* fileName);

LibResult LoadTrustDll(CDllLoader& loader);
LibResult LoadSettingsDll(CDllLoader& loader);

} // namespace vaq
