#pragma once

#include "platform/qxString.h"

namespace vaq {

// A path, taken apart. A part that the path does not have is empty.
class CSplitPath
{
public:
    // A null or empty path, like a null module, means the process's executable.
    bool Split(const wchar_t* path);
    bool SplitModule(HMODULE module);

    CStringW m_path;
    CStringW m_drive;       // "C:"
    CStringW m_dir;         // With a backslash at either end, and with the prefix and the share if there are any.
    CStringW m_directory;   // The drive and m_dir.
    CStringW m_fileName;    // Without the extension.
    CStringW m_ext;         // With its dot.
    CStringW m_fileNameExt; // Both.
    CStringW m_prefix;      // A namespace prefix, such as that of long paths.
    CStringW m_uncRoot;     // The path up to the end of the share's name.
    CStringW m_server;
    CStringW m_share;

private:
    bool SplitPrefix();
    bool SplitUnc(size_t serverOffset);
    bool SplitFileParts();
};

// This module's folder, with its trailing backslash.
bool GetModuleDirectory(CStringW& out);
bool GetSystemDirectoryPath(CStringW& out);

} // namespace vaq
