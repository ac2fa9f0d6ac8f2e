#include "standins/stage/Installation.h"

#include "foundation/system/qxFile.h"

#include <stdexcept>

namespace vaq::standin {
namespace {

constexpr REGSAM kAccess = KEY_READ | KEY_WRITE | KEY_WOW64_32KEY;

void Require(bool succeeded, const char* action, const std::wstring& subject)
{
    if (!succeeded) {
        throw std::runtime_error(std::string("Could not ") + action + " " +
                                 CStringA::Convert(subject.c_str()).GetString());
    }
}

std::wstring NewSiloId()
{
    GUID id;
    Require(SUCCEEDED(CoCreateGuid(&id)), "create", L"a silo id");
    return TextOf(id);
}

void DeleteTree(const std::wstring& parent, const std::wstring& key)
{
    if (CRegistry opened; opened.Open(HKEY_LOCAL_MACHINE, parent.c_str(), kAccess)) {
        opened.DeleteKey(key.c_str());
    }
}

} // namespace

CInstallation::CInstallation(const std::wstring& folder, std::wstring binaries)
    : m_folder(folder), m_binaries(std::move(binaries)), m_siloId(NewSiloId()), m_hive(L"Software\\VAQ-" + m_siloId)
{
    const std::wstring isolation = L"[isolation]\r\nsilo=" + m_siloId + L"\r\nreghive=" + m_hive + L"\r\n";
    WriteWholeFile(PathOf(L"isolate.ini"), CStringA::Convert(isolation.c_str()).GetView());
    for (const wchar_t* token : {L"QXROOTX64", L"INSTALLDIR", L"INSTALLDIR64", L"APPDATA"}) {
        SetToken(token, folder);
    }
}

CInstallation::~CInstallation()
{
    DeleteTree(L"Software", L"VAQ-" + m_siloId);
}

std::wstring CInstallation::Install(const std::wstring& fileName, const std::wstring& newName) const
{
    std::wstring path = PathOf(newName.empty() ? fileName : newName);
    Require(CopyFileW((m_binaries + L"\\" + fileName).c_str(), path.c_str(), FALSE), "install", fileName);
    return path;
}

void CInstallation::SetToken(const wchar_t* name, const std::wstring& value) const
{
    Write(L"Tarnwell\\PathExpansionMap", name, value);
}

void CInstallation::RegisterObject(const GUID& objectId, const std::wstring& path) const
{
    Write(L"OBJID\\" + TextOf(objectId), L"InProc64", path);
}

void CInstallation::Write(const std::wstring& key, const wchar_t* name, DWORD value) const
{
    CRegistry opened;
    Require(Open(opened, key, /*create=*/true) && opened.SetDWORD(name, value), "write to", key);
}

void CInstallation::Write(const std::wstring& key, const wchar_t* name, const std::wstring& text) const
{
    CRegistry opened;
    Require(Open(opened, key, /*create=*/true) && opened.SetString(name, text.c_str()), "write to", key);
}

std::optional<DWORD> CInstallation::ReadNumber(const std::wstring& key, const wchar_t* name) const
{
    CRegistry opened;
    DWORD value = 0;
    return Open(opened, key) && opened.GetDWORD(name, &value) ? std::optional(value) : std::nullopt;
}

std::optional<std::wstring> CInstallation::ReadText(const std::wstring& key, const wchar_t* name) const
{
    CRegistry opened;
    CStringW text;
    return Open(opened, key) && opened.GetString(name, text) ? std::optional<std::wstring>(text) : std::nullopt;
}

bool CInstallation::Open(CRegistry& opened, const std::wstring& key, bool create) const
{
    return opened.Open(HKEY_LOCAL_MACHINE, (GetRegistryRoot() + L"\\" + key).c_str(), kAccess, create);
}

void CInstallation::Delete(const std::wstring& key) const
{
    DeleteTree(GetRegistryRoot(), key);
}

std::wstring TextOf(const GUID& guid)
{
    wchar_t text[40];
    StringFromGUID2(guid, text, std::size(text));
    return text;
}

void WriteWholeFile(const std::wstring& path, std::string_view bytes)
{
    CFile file;
    Require(file.Open(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL) &&
                file.Write(bytes.data(), static_cast<DWORD>(bytes.size())),
            "write", path);
}

} // namespace vaq::standin
