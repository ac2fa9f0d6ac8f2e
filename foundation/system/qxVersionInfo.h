#pragma once

#include "platform/qxString.h"

#include <array>

namespace vaq {

inline constexpr std::array VersionStringKeys = {
    L"Comments",        L"CompanyName",      L"FileDescription", L"FileVersion",    L"InternalName", L"LegalCopyright",
    L"LegalTrademarks", L"OriginalFilename", L"ProductName",     L"ProductVersion", L"PrivateBuild", L"SpecialBuild",
};

struct CVersionString
{
    const wchar_t* m_pszKey = nullptr;
    CStringW m_value;
};

// The version resource of a file, in its first language.
class CVersionInfo
{
public:
    // The fixed information is required, the strings are not. An empty path means the process's executable.
    bool Load(const wchar_t* path);

    const VS_FIXEDFILEINFO& GetFixedInfo() const { return m_fixedInfo; }

    // `key` is one of VersionStringKeys. Empty when the resource lacks it.
    const wchar_t* GetString(const wchar_t* key) const;

private:
    bool Parse(const void* block);
    static bool QueryString(WORD language, WORD codePage, const wchar_t* key, const void* block, CStringW& out);

    VS_FIXEDFILEINFO m_fixedInfo = {};
    std::array<CVersionString, VersionStringKeys.size()> m_strings;
};

} // namespace vaq
