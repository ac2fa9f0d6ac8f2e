#include "foundation/component/qxTrustVerifier.h"

#include <string_view>

namespace vaq {
namespace {

bool IsDriveLetter(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// Two backslashes lead to a server, unless a separator follows, or the question mark or dot that opens one of the
// system's own namespaces.
bool IsAbsolutePath(std::wstring_view path)
{
    if (path.size() >= 3 && IsDriveLetter(path[0]) && path.substr(1, 2) == L":\\") {
        return true;
    }
    return path.size() >= 3 && path.starts_with(L"\\\\") && std::wstring_view(L"\\/?.").find(path[2]) == path.npos;
}

// The loader adds ".dll" to a file name that has no extension, where the verifier takes the name as it stands.
bool HasExtension(std::wstring_view path)
{
    const std::wstring_view name = path.substr(path.find_last_of(L"\\/") + 1);
    const size_t dot = name.rfind(L'.');
    return dot != name.npos && dot + 1 < name.size();
}

} // namespace

bool IsCheckablePath(const wchar_t* path)
{
    const std::wstring_view text = path ? path : L"";
    return IsAbsolutePath(text) && HasExtension(text);
}

// Each of the verifier's objects has its interface's id as its object id.
template <class Interface>
CRefPtr<Interface> CTrustVerifier::Create()
{
    CRefPtr<Interface> object;
    const bool loaded = m_loader.IsLoaded() || SUCCEEDED(LoadTrustDll(m_loader));
    return loaded && SUCCEEDED(m_loader.CreateObject(Interface::Ids[0], object)) ? object : nullptr;
}

bool CTrustVerifier::Open()
{
    const CRefPtr<ITrustVerifier> object = Create<ITrustVerifier>();
    if (!Start(Query<IFileTrust>(object))) {
        return false;
    }
    m_spObject = object;
    return true;
}

bool CTrustVerifier::OpenFileTrust()
{
    return Start(Create<IFileTrust>());
}

void CTrustVerifier::Close()
{
    m_spFileTrust.Reset();
    m_spObject.Reset();
    m_loader.Unload();
}

bool CTrustVerifier::Accepts(const wchar_t* path) const
{
    return m_spFileTrust->CheckFile(path, IFileTrust::CheckKind) != IFileTrust::NotTrusted;
}

bool CTrustVerifier::Start(CRefPtr<IFileTrust> fileTrust)
{
    if (!fileTrust || fileTrust->Open(true) != IFileTrust::Opened) {
        return false;
    }
    m_spFileTrust = std::move(fileTrust);
    return true;
}

} // namespace vaq
