#pragma once

#include "platform/qxWindows.h"

#include <cwchar>

namespace vaq {

// The path of a DLL, of at most 259 characters. A longer one is refused, since cut short it would name another file.
class CModulePath
{
public:
    CModulePath() = default;

    // Empty when the module's file name cannot be read.
    explicit CModulePath(HMODULE module)
    {
        if (const DWORD length = GetModuleFileNameW(module, m_text, MAX_PATH); length == 0 || length == MAX_PATH) {
            m_text[0] = L'\0';
        }
    }

    bool Assign(const wchar_t* path)
    {
        if (!path || std::wcslen(path) >= MAX_PATH) {
            return false;
        }
        std::wcscpy(m_text, path);
        return true;
    }

    bool IsEmpty() const { return m_text[0] == L'\0'; }
    operator const wchar_t*() const { return m_text; }

private:
    wchar_t m_text[MAX_PATH] = {};
};

} // namespace vaq
