// Behind each registration of the instance factory stands a loader, which binds the code that makes the objects.
#pragma once

#include "foundation/base/qxObjectBase.h"
#include "foundation/component/qxModulePath.h"
#include "foundation/system/qxDynamicLibrary.h"

namespace vaq {

// An id can be registered again only with a source of the same kind.
enum LoaderKind : DWORD
{
    LoaderKind_Creator = 1,
    LoaderKind_Factory,
    LoaderKind_LifetimeMgr,
};

// What a loader has bound. What does not apply to its class stays empty, so any source can compare with any loader.
struct LoaderBinding
{
    CModulePath path;
    CDynamicLibrary library;
    CreatorFunction creator = nullptr;
    CRefPtr<IModuleLifetimeMgr> manager;
};

// Does not change between Load and Unload, so threads create through it without a lock.
struct ILoader : IFactory
{
    virtual LibResult Load() = 0;
    virtual void Unload() = 0;
    virtual LoaderKind GetKind() = 0;
    virtual const LoaderBinding& GetBinding() = 0;
};

// A DLL as a registration names it: by its handle, or else by a path that is valid until Load returns.
struct LibraryName
{
    HMODULE module = nullptr;
    const wchar_t* path = nullptr;
};

// Unloads with its last reference, so that a creation in progress keeps the code that it is running.
class CLoader : public CObject<ILoader>
{
public:
    void Unload() override { m_binding.library.Free(); }
    const LoaderBinding& GetBinding() final { return m_binding; }

protected:
    void FinalRelease() final { Unload(); }

    // Takes a reference of the loader's own, without a trust check.
    LibResult BindLibrary(const LibraryName& name);

    LoaderBinding m_binding;
};

// Creates through a function without arguments.
class CCreatorLoader : public CLoader
{
public:
    LibResult CreateInstance(const GUID& interfaceId, void** object) final;
    LoaderKind GetKind() final { return LoaderKind_Creator; }
};

class CFunctionLoader final : public CCreatorLoader
{
public:
    explicit CFunctionLoader(CreatorFunction creator) { m_binding.creator = creator; }

    LibResult Load() override;
};

class CExportLoader final : public CCreatorLoader
{
public:
    CExportLoader(LibraryName name, const char* exportName) : m_name(name), m_pszExport(exportName) {}

    LibResult Load() override;

private:
    LibraryName m_name;
    const char* m_pszExport; // Valid until Load returns.
};

// Creates through the class factory that a DLL's GetFactory hands out.
class CFactoryLoader final : public CLoader
{
public:
    CFactoryLoader(const GUID& objectId, LibraryName name) : m_objectId(objectId), m_name(name) {}

    LibResult CreateInstance(const GUID& interfaceId, void** object) override;
    LibResult Load() override;
    void Unload() override;
    LoaderKind GetKind() override { return LoaderKind_Factory; }

private:
    GUID m_objectId;
    LibraryName m_name;
    CRefPtr<IFactory> m_spFactory;
};

// Leaves the loading and freeing of the DLL to a module lifetime manager.
class CModuleLifetimeLoader final : public CLoader
{
public:
    CModuleLifetimeLoader(const GUID& objectId, const wchar_t* path, IModuleLifetimeMgr* manager, DWORD flags);

    LibResult CreateInstance(const GUID& interfaceId, void** object) override;
    LibResult Load() override;
    LoaderKind GetKind() override { return LoaderKind_LifetimeMgr; }

private:
    GUID m_objectId;
    const wchar_t* m_pszPath; // Valid until Load returns.
    DWORD m_flags;
};

} // namespace vaq
