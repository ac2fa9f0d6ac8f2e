// The arguments of one registration. A source lives on the stack of that call, and borrows all that it is given.
#pragma once

#include "foundation/component/qxKelLoaders.h"

namespace vaq {

class CLoaderSource
{
public:
    LoaderKind GetKind() const { return m_eKind; }

    virtual bool IsValid() const = 0;

    // Whether a registered loader of this kind serves the same code.
    virtual bool IsSameSource(const LoaderBinding& registered) const = 0;

    // Not loaded yet. Null when memory ran out.
    virtual CRefPtr<ILoader> CreateLoader(const GUID& objectId) const = 0;

protected:
    explicit CLoaderSource(LoaderKind kind) : m_eKind(kind) {}
    ~CLoaderSource() = default;

private:
    LoaderKind m_eKind;
};

class CFunctionSource final : public CLoaderSource
{
public:
    explicit CFunctionSource(CreatorFunction creator) : CLoaderSource(LoaderKind_Creator), m_creator(creator) {}

    bool IsValid() const override { return m_creator != nullptr; }
    bool IsSameSource(const LoaderBinding& registered) const override { return registered.creator == m_creator; }
    CRefPtr<ILoader> CreateLoader(const GUID& objectId) const override;

private:
    CreatorFunction m_creator;
};

// A creation function that a DLL exports.
class CExportSource : public CLoaderSource
{
public:
    CExportSource(const wchar_t* path, const char* exportName) : CExportSource({.path = path}, exportName) {}

    bool IsValid() const final;
    bool IsSameSource(const LoaderBinding& registered) const final;
    CRefPtr<ILoader> CreateLoader(const GUID& objectId) const final;

protected:
    CExportSource(LibraryName name, const char* exportName)
        : CLoaderSource(LoaderKind_Creator), m_name(name), m_pszExport(exportName)
    {
    }

private:
    LibraryName m_name;
    const char* m_pszExport;
};

class CModuleExportSource final : public CExportSource
{
public:
    CModuleExportSource(HMODULE module, const char* exportName) : CExportSource({.module = module}, exportName) {}
};

// A DLL's GetFactory.
class CFactorySource : public CLoaderSource
{
public:
    explicit CFactorySource(const wchar_t* path) : CFactorySource({.path = path}) {}

    bool IsValid() const final;
    bool IsSameSource(const LoaderBinding& registered) const final;
    CRefPtr<ILoader> CreateLoader(const GUID& objectId) const final;

protected:
    explicit CFactorySource(LibraryName name) : CLoaderSource(LoaderKind_Factory), m_name(name) {}

private:
    LibraryName m_name;
};

class CModuleFactorySource final : public CFactorySource
{
public:
    explicit CModuleFactorySource(HMODULE module) : CFactorySource({.module = module}) {}
};

class CModuleLifetimeSource final : public CLoaderSource
{
public:
    CModuleLifetimeSource(const wchar_t* path, IModuleLifetimeMgr* manager, DWORD flags)
        : CLoaderSource(LoaderKind_LifetimeMgr), m_pszPath(path), m_pManager(manager), m_flags(flags)
    {
    }

    bool IsValid() const override;
    bool IsSameSource(const LoaderBinding& registered) const override;
    CRefPtr<ILoader> CreateLoader(const GUID& objectId) const override;

private:
    const wchar_t* m_pszPath;
    IModuleLifetimeMgr* m_pManager;
    DWORD m_flags;
};

} // namespace vaq
