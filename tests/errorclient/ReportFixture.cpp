#include "tests/errorclient/ReportFixture.h"

#include <filesystem>

namespace vaq::test {

ReportFixture::ReportFixture()
{
    EXPECT_TRUE(CreateDirectoryW(m_root.c_str(), nullptr));
    SetOption(L"Directory", L"%APPDATA%\\Error Reports");
}

HRESULT ReportFixture::Report(CErrorInstance& error, DWORD sampleRate)
{
    return error.Report(L"", reinterpret_cast<const void*>(GetSandbox), 0, 0, 0, false, true, sampleRate, nullptr);
}

HRESULT ReportFixture::Report(DWORD sampleRate)
{
    CErrorInstance error;
    return Report(error, sampleRate);
}

StoredReport ReportFixture::TakeReport()
{
    const std::vector<std::wstring> paths = FindReports(m_root);
    EXPECT_EQ(paths.size(), 1);
    StoredReport report = ReadReport(paths.at(0)).value();
    EXPECT_TRUE(DeleteFileW(paths[0].c_str()));
    return report;
}

std::vector<std::wstring> ReportFixture::FindTemporaryReports()
{
    std::vector<std::wstring> paths;
    for (const std::filesystem::path& file : std::filesystem::directory_iterator(GetSandbox())) {
        if (file.extension() == L".dat") {
            paths.push_back(file.native());
        }
    }
    return paths;
}

} // namespace vaq::test
