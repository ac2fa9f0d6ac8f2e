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

CTemporarySuite::Folder::~Folder()
{
    FreeStandIns(); // A loaded file cannot be deleted.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

} // namespace vaq::standin
