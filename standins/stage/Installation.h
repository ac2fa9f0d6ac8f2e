#pragma once

#include "foundation/system/qxRegistry.h"

#include <optional>
#include <string>

namespace vaq::standin {

// A throw-away installation in a folder that exists: an isolate.ini with a new silo, and a registry tree of its own in
// the 32-bit view, which is removed again. The path tokens of the suite's folders all name that one folder.
//
// Keys are given relative to the silo's root. A failure throws std::runtime_error.
class CInstallation : CNonCopyable
{
public:
    // `binaries` is the folder that Install copies from.
    CInstallation(const std::wstring& folder, std::wstring binaries);
    ~CInstallation();

    const std::wstring& GetSiloId() const { return m_siloId; }
    std::wstring GetRegistryRoot() const { return m_hive + L"\\" + m_siloId; }
    std::wstring PathOf(const std::wstring& fileName) const { return m_folder + L"\\" + fileName; }

    // Copies a built file in, and answers its new path.
    std::wstring Install(const std::wstring& fileName, const std::wstring& newName = {}) const;

    void SetToken(const wchar_t* name, const std::wstring& value) const;
    void RegisterObject(const GUID& objectId, const std::wstring& path) const;

    void Write(const std::wstring& key, const wchar_t* name, DWORD value) const;
    void Write(const std::wstring& key, const wchar_t* name, const std::wstring& text) const;
    std::optional<DWORD> ReadNumber(const std::wstring& key, const wchar_t* name) const;
    std::optional<std::wstring> ReadText(const std::wstring& key, const wchar_t* name) const;
    bool Open(CRegistry& opened, const std::wstring& key, bool create = false) const;
    void Delete(const std::wstring& key) const;

private:
    std::wstring m_folder;
    std::wstring m_binaries;
    std::wstring m_siloId;
    std::wstring m_hive;
};

// Where the stand-in settings store keeps the settings key of this path.
inline std::wstring SettingsKey(const std::wstring& path)
{
    return L"Settings\\" + path;
}

std::wstring TextOf(const GUID& guid);
void WriteWholeFile(const std::wstring& path, std::string_view bytes);

} // namespace vaq::standin
