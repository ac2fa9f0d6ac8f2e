#include "foundation/system/qxVersionInfo.h"

#include "foundation/base/qxExceptionInfo.h"
#include "foundation/base/qxMemory.h"
#include "foundation/base/qxResultMapping.h"
#include "foundation/system/qxSplitPath.h"

#include <cstring>
#include <cwchar>

namespace vaq {

bool CVersionInfo::Load(const wchar_t* path)
{
    m_fixedInfo = {};
    for (size_t i = 0; i < m_strings.size(); ++i) {
        m_strings[i] = {VersionStringKeys[i], {}};
    }

    CSplitPath file;
    RETURN_UNLESS(file.Split(path), false);
    const DWORD size = GetFileVersionInfoSizeW(file.m_path, nullptr);
    CMemory block;
    RETURN_UNLESS(size != 0 && block.AllocateNew(size), false);
    RETURN_UNLESS(GetFileVersionInfoW(file.m_path, 0, size, block.GetData()), false);
    return Guard(false, [&] { return Parse(block.GetData()); });
}

const wchar_t* CVersionInfo::GetString(const wchar_t* key) const
{
    for (const CVersionString& entry : m_strings) {
        if (EqualsNoCase(entry.m_pszKey, key)) {
            return entry.m_value;
        }
    }
    return L"";
}

bool CVersionInfo::Parse(const void* block)
{
    void* value = nullptr;
    UINT size = 0;
    RETURN_UNLESS(VerQueryValueW(block, L"\\", &value, &size) && size == sizeof m_fixedInfo, false);
    std::memcpy(&m_fixedInfo, value, size);

    struct
    {
        WORD language;
        WORD codePage;
    } translation = {};
    RETURN_UNLESS(VerQueryValueW(block, L"\\VarFileInfo\\Translation", &value, &size), false);
    RETURN_UNLESS(size >= sizeof translation, true);
    std::memcpy(&translation, value, sizeof translation);

    for (CVersionString& entry : m_strings) {
        if (!QueryString(translation.language, translation.codePage, entry.m_pszKey, block, entry.m_value)) {
            TRACE_VERBOSE("The resource lacks a string", entry.m_pszKey);
        }
    }
    return true;
}

bool CVersionInfo::QueryString(WORD language, WORD codePage, const wchar_t* key, const void* block, CStringW& out)
{
    void* value = nullptr;
    UINT length = 0;
    out.Empty();
    if (VerQueryValueW(block, FormatString(L"\\StringFileInfo\\%04x%04x\\%s", language, codePage, key), &value,
                       &length)) {
        const auto* text = static_cast<const wchar_t*>(value);
        out = CStringW({text, wcsnlen(text, length)});
    }
    return !out.IsEmpty();
}

} // namespace vaq
