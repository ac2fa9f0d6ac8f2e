#include "standins/stage/TemporarySuite.h"

#include "foundation/system/qxSplitPath.h"
#include "standins/stage/Suite.h"

namespace vaq::standin {
namespace {

std::wstring GetProgramFolder()
{
    CStringW folder;
    GetModuleDirectory(folder);
    return folder.GetString();
}

} // namespace

CTemporarySuite::CTemporarySuite() : m_installation(m_folder.path, GetProgramFolder())
{
    InstallSuite(m_installation);
}

CTemporarySuite::Folder::Folder()
    : path(std::filesystem::temp_directory_path() / (L"VAQ-" + std::to_wstring(GetCurrentProcessId())))
{
    std::filesystem::create_directories(path);
}

// The engine leaves a library loaded that had not idled for long enough, and a loaded file cannot be deleted.
CTemporarySuite::Folder::~Folder()
{
    for (const wchar_t* name : kStandIns) {
        while (const HMODULE library = GetModuleHandleW(name)) {
            FreeLibrary(library);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

} // namespace vaq::standin
