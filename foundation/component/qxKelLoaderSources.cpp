#include "foundation/component/qxKelLoaderSources.h"

namespace vaq {
namespace {

constexpr DWORD kKnownFlags = LoadFlag::VerifyTrust | LoadFlag::VerifierSwitch;

bool IsPath(const wchar_t* path)
{
    return path && *path != L'\0';
}

bool IsGiven(const LibraryName& name)
{
    return name.module || IsPath(name.path);
}

std::wstring_view FileNameOf(std::wstring_view path)
{
    return path.substr(path.rfind(L'\\') + 1);
}

bool HaveSameFileName(const wchar_t* left, const wchar_t* right)
{
    return CompareNoCase(FileNameOf(left), FileNameOf(right)) == 0;
}

// Only the system's loader knows whether two paths lead to one module.
bool IsSameLibrary(const LibraryName& name, const LoaderBinding& registered)
{
    if (name.module) {
        return name.module == registered.library.GetHandle();
    }
    CDynamicLibrary named;
    return HaveSameFileName(name.path, registered.path) && named.Load(name.path) &&
           named.GetHandle() == registered.library.GetHandle();
}

} // namespace

CRefPtr<ILoader> CFunctionSource::CreateLoader(const GUID& /*objectId*/) const
{
    return NewObject<CFunctionLoader>(m_creator);
}

bool CExportSource::IsValid() const
{
    return IsGiven(m_name) && m_pszExport;
}

bool CExportSource::IsSameSource(const LoaderBinding& registered) const
{
    return IsValid() && IsSameLibrary(m_name, registered) &&
           FindExport<CreatorFunction>(registered.library.GetHandle(), m_pszExport) == registered.creator;
}

CRefPtr<ILoader> CExportSource::CreateLoader(const GUID& /*objectId*/) const
{
    return NewObject<CExportLoader>(m_name, m_pszExport);
}

bool CFactorySource::IsValid() const
{
    return IsGiven(m_name);
}

bool CFactorySource::IsSameSource(const LoaderBinding& registered) const
{
    return IsValid() && IsSameLibrary(m_name, registered);
}

CRefPtr<ILoader> CFactorySource::CreateLoader(const GUID& objectId) const
{
    return NewObject<CFactoryLoader>(objectId, m_name);
}

bool CModuleLifetimeSource::IsValid() const
{
    return IsPath(m_pszPath) && m_pManager && (m_flags & ~kKnownFlags) == 0;
}

bool CModuleLifetimeSource::IsSameSource(const LoaderBinding& registered) const
{
    return m_pManager == registered.manager && IsPath(m_pszPath) && HaveSameFileName(m_pszPath, registered.path);
}

CRefPtr<ILoader> CModuleLifetimeSource::CreateLoader(const GUID& objectId) const
{
    return NewObject<CModuleLifetimeLoader>(objectId, m_pszPath, m_pManager, m_flags);
}

} // namespace vaq
