#include "tests/errorclient/ReportFixture.h"

#include "foundation/system/qxFile.h"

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

DWORD ReportFixture::RunProgram(const std::wstring& path, const std::wstring& arguments)
{
    const std::wstring outputPath = m_installation.PathOf(L"output.txt");
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    CFile output;
    EXPECT_TRUE(output.Open(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                            CREATE_ALWAYS, 0));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = startup.hStdError = output.GetHandle();

    std::wstring commandLine = L"\"" + path + L"\" " + arguments;
    PROCESS_INFORMATION started = {};
    EXPECT_TRUE(
        CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started));
    const CAutoHandle process(started.hProcess);
    const CAutoHandle thread(started.hThread);
    EXPECT_EQ(WaitForSingleObject(process.Get(), kPatienceMs), WAIT_OBJECT_0);

    DWORD exitCode = STILL_ACTIVE;
    GetExitCodeProcess(process.Get(), &exitCode);
    m_output = ReadWholeFile(outputPath);
    return exitCode;
}

} // namespace vaq::test
