#include "foundation/system/qxSplitPath.h"

#include "foundation/base/qxResultMapping.h"
#include "foundation/base/qxStringConvert.h"

#include <cstdlib>

namespace vaq {
namespace {

constexpr std::wstring_view kUncStart = LR"(\\)";
constexpr std::wstring_view kLongUncPrefix = LR"(\\?\UNC)";

// A path that begins like one of these must go on like it.
constexpr struct
{
    std::wstring_view beginning;
    std::wstring_view prefix;
} kPrefixes[] = {
    {LR"(\?)", LR"(\??\)"},
    {LR"(\\.)", LR"(\\.\)"},
    {LR"(\\?)", LR"(\\?\)"},
};

} // namespace

bool CSplitPath::Split(const wchar_t* path)
{
    if (!path || *path == L'\0') {
        return SplitModule(nullptr);
    }
    return Guard(false, [&] {
        CStringW copy = path; // It may be one of the fields.
        *this = {};
        m_path = std::move(copy);
        const std::wstring_view whole = m_path.GetView();
        if (whole.size() > kLongUncPrefix.size() && whole.starts_with(kLongUncPrefix)) {
            m_prefix = CStringW(kLongUncPrefix);
            return SplitUnc(kLongUncPrefix.size() + 1);
        }
        if (whole == kUncStart || !SplitPrefix()) {
            return false;
        }
        return m_prefix.IsEmpty() && whole.starts_with(kUncStart) ? SplitUnc(kUncStart.size()) : SplitFileParts();
    });
}

bool CSplitPath::SplitModule(HMODULE module)
{
    return Guard(false, [&] {
        CStringW path;
        for (DWORD size = MAX_PATH;; size *= 2) {
            const DWORD length = GetModuleFileNameW(module, path.GetBuffer(size), size);
            if (length == 0) {
                TRACE_ERROR("The module has no file name", module, GetLastError());
                return false;
            }
            if (length < size) {
                return Split(path);
            }
        }
    });
}

bool CSplitPath::SplitPrefix()
{
    for (const auto& [beginning, prefix] : kPrefixes) {
        if (m_path.GetView().starts_with(beginning)) {
            RETURN_UNLESS(m_path.GetView().starts_with(prefix), false);
            m_prefix = CStringW(prefix);
        }
    }
    return true;
}

// A path that ends with the server or the share has no further parts.
bool CSplitPath::SplitUnc(size_t serverOffset)
{
    const std::wstring_view whole = m_path.GetView();
    const size_t serverEnd = whole.find(L'\\', serverOffset);
    const size_t shareEnd = serverEnd == whole.npos ? whole.npos : whole.find(L'\\', serverEnd + 1);
    m_server = CStringW(whole.substr(0, serverEnd).substr(serverOffset));
    if (serverEnd != whole.npos) {
        m_share = CStringW(whole.substr(0, shareEnd).substr(serverEnd + 1));
    }
    m_uncRoot = CStringW(whole.substr(0, shareEnd));
    return shareEnd == whole.npos || SplitFileParts();
}

bool CSplitPath::SplitFileParts()
{
    const size_t size = m_path.GetLength() + 1;
    const errno_t error = _wsplitpath_s(m_path, m_drive.GetBuffer(size), size, m_dir.GetBuffer(size), size,
                                        m_fileName.GetBuffer(size), size, m_ext.GetBuffer(size), size);
    for (CStringW* part : {&m_drive, &m_dir, &m_fileName, &m_ext}) {
        part->ReleaseBuffer();
    }
    if (error != 0) {
        TRACE_ERROR("The path did not split", m_path, error);
        return false;
    }
    m_directory = m_drive + m_dir;
    m_fileNameExt = m_fileName + m_ext;
    return true;
}

bool GetModuleDirectory(CStringW& out)
{
    CSplitPath path;
    RETURN_UNLESS(path.SplitModule(GetThisModule()), false);
    out = std::move(path.m_directory);
    return true;
}

bool GetSystemDirectoryPath(CStringW& out)
{
    wchar_t path[MAX_PATH];
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    RETURN_UNLESS(length != 0 && length < MAX_PATH, false);
    return StringConvert::AssignW(path, out);
}

} // namespace vaq
