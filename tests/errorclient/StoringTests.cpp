#include "tests/errorclient/FullDisk.h"
#include "tests/errorclient/ReportFixture.h"
#include "tests/probes/ImportHook.h"

#include <filesystem>
#include <functional>

namespace vaq::test {
namespace {

// What the error client starts, and what the store file holds at that moment.
struct Launch
{
    std::wstring commandLine;
    std::optional<StoredReport> report;
};

std::vector<Launch> g_launches;

BOOL WINAPI RecordLaunch(const wchar_t* application, wchar_t* commandLine, SECURITY_ATTRIBUTES* processSecurity,
                         SECURITY_ATTRIBUTES* threadSecurity, BOOL inherit, DWORD flags, void* variables,
                         const wchar_t* folder, STARTUPINFOW* startup, PROCESS_INFORMATION* started)
{
    const std::wstring line = commandLine;
    const size_t end = line.rfind(L'"');
    const size_t begin = line.rfind(L'"', end - 1) + 1;
    g_launches.push_back({line, ReadReport(line.substr(begin, end - begin))});
    EXPECT_FALSE(inherit);
    EXPECT_EQ(flags, CREATE_NO_WINDOW);
    return REAL("kernel32", CreateProcessW)(application, commandLine, processSecurity, threadSecurity, inherit, flags,
                                            variables, folder, startup, started);
}

BOOL WINAPI DenyFolder(const wchar_t*, SECURITY_ATTRIBUTES*)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

class Storing : public ReportFixture
{
protected:
    void SetReporter(const std::wstring& program)
    {
        SetOption(L"CallbackOnLogicalFailure", 1);
        SetOption(L"LogicalFailureCallback", program);
    }

    static CImportHook WatchLaunches() { return {GetThisModule(), "CreateProcessW", RecordLaunch}; }
    static CImportHook DenyBucketFolders() { return {GetThisModule(), "CreateDirectoryW", DenyFolder}; }

    const std::wstring m_reporter = m_installation.Install(L"Reporter.exe", L"The Reporter.exe");
};

TEST_F(Storing, ABucketTakesNoMoreThanItsLimit)
{
    SetOption(L"MaxDumpsPerBucket", 0);
    EXPECT_EQ(Report(), S_OK); // A new bucket is not asked.
    EXPECT_EQ(Report(), S_FALSE);

    const std::filesystem::path bucket = std::filesystem::path(FindReports(m_root).at(0)).parent_path();
    WriteWholeFile(bucket / L"notes.txt", "Does not count");
    SetOption(L"MaxDumpsPerBucket", L"Not a number");
    for (int i = 1; i < 10; ++i) {
        EXPECT_EQ(Report(), S_OK);
    }

    SetReporter(m_reporter);
    const CImportHook watch = WatchLaunches();
    {
        CErrorInstance error;
        EXPECT_EQ(Report(error), S_FALSE);
        EXPECT_EQ(error.AddNameValue(L"Name", L"Value"), E_UNEXPECTED);
    }
    EXPECT_EQ(CountInBuckets(), 10);
    EXPECT_EQ(g_launches.size(), 0);
}

// Each write that creating the file and storing the instance takes fails in turn, until the report gets through.
TEST_F(Storing, AReportThatWasNotWrittenLeavesNoFileToFillItsBucket)
{
    SetOption(L"MaxDumpsPerBucket", 1);
    const CFullDisk disk;
    const auto failEachWrite = [&](const std::function<size_t()>& countFiles) {
        for (int write = 0; write < 100; ++write) {
            disk.FailAfter(write);
            if (const HRESULT hr = Report(); SUCCEEDED(hr)) {
                EXPECT_EQ(hr, S_OK);
                return write;
            }
            EXPECT_EQ(countFiles(), 0) << "After write " << write << " failed";
        }
        return 0;
    };
    {
        const CImportHook deny = DenyBucketFolders();
        EXPECT_GT(failEachWrite([] { return FindTemporaryReports().size(); }), 5);
    }
    EXPECT_GT(failEachWrite([&] { return CountInBuckets(); }), 5);
    EXPECT_EQ(CountInBuckets(), 1);
}

// One that another report has just created, say, under the name that this one was about to take.
TEST_F(Storing, AFileThatWasThereBeforeIsNeverDeleted)
{
    const CImportHook sameId(
        GetThisModule(), "CoCreateGuid", +[](GUID* id) {
            *id = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
            return S_OK;
        });
    ASSERT_EQ(Report(), S_OK);
    const std::wstring path = FindReports(m_root).at(0);
    const std::string before = ReadWholeFile(path);

    const CImportHook unseen(
        GetThisModule(), "GetFileAttributesW", +[](const wchar_t* name) {
            return std::wstring_view(name).ends_with(L".dat") ? INVALID_FILE_ATTRIBUTES
                                                              : REAL("kernel32", GetFileAttributesW)(name);
        });
    EXPECT_EQ(Report(), HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
    EXPECT_EQ(ReadWholeFile(path), before);
}

TEST_F(Storing, ThreadsThatCreateOneBucketAllKeepTheirReports)
{
    constexpr size_t kThreads = 4;
    static std::atomic<size_t> arrived;
    static CEvent allArrived(false);
    const CImportHook hook(
        GetThisModule(), "CreateDirectoryW", +[](const wchar_t* path, SECURITY_ATTRIBUTES* security) {
            if (++arrived == kThreads) {
                allArrived.Set();
            }
            EXPECT_TRUE(Await(allArrived));
            return REAL("kernel32", CreateDirectoryW)(path, security);
        });
    RunOnThreads(kThreads, [](size_t) { EXPECT_EQ(Report(), S_OK); });
    EXPECT_EQ(CountInBuckets(), kThreads);
}

TEST_F(Storing, TheReporterIsStartedOnTheFinishedFile)
{
    const CImportHook watch = WatchLaunches();
    const std::wstring quoted = L"\"" + m_reporter + L"\"";
    for (const std::wstring& program : {m_reporter, quoted}) {
        SetReporter(program);
        {
            CErrorInstance error;
            ASSERT_EQ(Report(error), S_OK);
            error.AddNameValue(L"Name", L"Value");
            EXPECT_EQ(g_launches.size(), 0);
        }
        ASSERT_EQ(g_launches.size(), 1);
        EXPECT_EQ(g_launches[0].commandLine, quoted + L" /file \"" + FindReports(m_root).at(0) + L"\"");
        EXPECT_EQ(g_launches[0].report.value().extraData.size(), 1);
        g_launches.clear();
        TakeReport();
    }

    SetOption(L"CallbackOnLogicalFailure", 0);
    EXPECT_EQ(Report(), S_OK);
    EXPECT_EQ(g_launches.size(), 0);
}

TEST_F(Storing, TheReporterPrintsTheReport)
{
    {
        CErrorInstance error;
        ASSERT_EQ(error.Report(L"It failed", nullptr, 0, 0x80004005, 0, false, false, 1, nullptr), S_OK);
        error.AddNameValue(L"Item", L"Definitions");
        error.AddLogFile(nullptr, nullptr, m_installation.PathOf(L"isolate.ini").c_str());
    }
    const auto [exitCode, output] = RunProgram(m_reporter, L"/file \"" + FindReports(m_root).at(0) + L"\"");
    EXPECT_EQ(exitCode, 0);
    for (const char* line : {"Message: It failed", "CallerValue2: 0x80004005", "IsVendorHost: yes", "InstanceId: {",
                             "ReportTime: 20", "Extra Item: Definitions", "Attachment Dvn.log: "}) {
        EXPECT_TRUE(output.find(line) != output.npos) << line << " is not in\n" << output;
    }
    EXPECT_EQ(RunProgram(m_reporter, L"/file isolate.ini").exitCode, 1);
}

TEST_F(Storing, ADeniedReportGoesToTheTemporaryFolderForTheReporterOrNobody)
{
    const CImportHook watch = WatchLaunches();
    const CImportHook deny = DenyBucketFolders();
    EXPECT_EQ(Report(), S_OK);
    SetReporter(m_installation.PathOf(L"Missing.exe"));
    EXPECT_EQ(Report(), S_OK);
    SetReporter(m_reporter); // It removes the file, and has been waited for.
    EXPECT_EQ(Report(), S_OK);
    EXPECT_EQ(FindTemporaryReports().size(), 0);

    SetReporter(L"\"cmd.exe\" /c rem"); // This one leaves it.
    EXPECT_EQ(Report(), S_OK);
    ASSERT_EQ(g_launches.size(), 3);
    EXPECT_EQ(g_launches[2].commandLine,
              L"\"cmd.exe\" /c rem /file \"" + FindTemporaryReports().at(0) + L"\" /tempfile");
    EXPECT_EQ(CountInBuckets(), 0);
}

TEST_F(Storing, ASecondReportFinishesTheFirstAndInheritsNothing)
{
    {
        CErrorInstance error;
        {
            const CImportHook deny = DenyBucketFolders();
            ASSERT_EQ(Report(error), S_OK);
        }
        error.AddNameValue(L"Of the", L"first");
        EXPECT_EQ(FindTemporaryReports().size(), 1);
        ASSERT_EQ(Report(error), S_OK);
        EXPECT_EQ(FindTemporaryReports().size(), 0);
    }
    EXPECT_EQ(TakeReport().extraData.size(), 0);
}

TEST_F(Storing, AProcessInProtectedModeKeepsOutOfTheBuckets)
{
    static CDynamicLibrary browser;
    ASSERT_TRUE(browser.Load(m_installation.Install(L"ForeignModule.dll").c_str()));
    const CImportHook find(
        GetThisModule(), "GetModuleHandleW", +[](const wchar_t* name) {
            HMODULE module = nullptr;
            GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, name, &module);
            return EqualsNoCase(name, L"IEFRAME") ? browser.GetHandle() : module;
        });
    const CImportHook load(
        GetThisModule(), "LoadLibraryW", +[](const wchar_t* name) {
            EXPECT_STREQ(name, L"IEFRAME.DLL");
            return LoadLibraryExW(L"ForeignModule.dll", nullptr, 0);
        });
    CErrorInstance error;
    ASSERT_EQ(Report(error), S_OK);
    EXPECT_EQ(FindTemporaryReports().size(), 1);
    EXPECT_TRUE(std::filesystem::is_empty(m_root));
}

TEST_F(Storing, OnlyAVendorsHostUsesTheBucketsAndEndsAfterItsReport)
{
    SetReporter(L"\"cmd.exe\" /c rem");
    EXPECT_EQ(RunProgram(m_installation.Install(L"ForeignHost.exe"), L"terminate").exitCode, S_OK);
    EXPECT_EQ(ReadReport(FindTemporaryReports().at(0)).value().GetText(Key::HostName), L"ForeignHost");
    EXPECT_EQ(CountInBuckets(), 0);

    EXPECT_EQ(RunProgram(m_installation.Install(L"VendorHost.exe"), L"terminate").exitCode, 0x40010004);
    EXPECT_EQ(TakeReport().extraData.size(), 1);
}

} // namespace
} // namespace vaq::test
