#include "errorclient/qxKelErrorClientOptions.h"
#include "foundation/base/qxObjectBase.h"
#include "tests/errorclient/ReportFixture.h"
#include "tests/errorclient/StoreBytes.h"
#include "tests/probes/AllocationSpy.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <tuple>

namespace vaq::test {
namespace {

using ErrorReport = ReportFixture;
using Pairs = decltype(StoredReport::extraData);

constexpr auto kNotTaken = static_cast<HRESULT>(0x8007050C);

TEST_F(ErrorReport, HoldsWhatTheCallerAndTheOptionsSay)
{
    SetOption(L"ProductName", L"Suite");
    SetOption(L"ProductVersion", L"22.1");
    const std::wstring log = m_installation.PathOf(L"client.log");
    WriteWholeFile(log, "What happened");
    {
        CErrorInstance error;
        EXPECT_EQ(error.AddNameValue(L"Too", L"early"), E_UNEXPECTED);
        EXPECT_EQ(error.AddLogFile(nullptr, nullptr, log.c_str()), E_UNEXPECTED);
        ASSERT_EQ(error.Report(L"It failed", nullptr, 109, 0x80004005, 2, false, true, 1, L"{tag}"), S_OK);
        EXPECT_EQ(error.AddNameValue(L"Item", L"Definitions"), S_OK);
        EXPECT_EQ(error.AddLogFile(nullptr, nullptr, log.c_str()), S_OK);
        EXPECT_EQ(error.AddNameValue(L"Item", L""), S_OK);
    }
    const std::wstring path = FindReports(m_root).at(0);
    const StoredReport report = TakeReport();

    DWORD sessionId = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &sessionId);
    const std::pair<size_t, DWORD> numbers[] = {
        {0, 0},
        {6, GetCurrentProcessId()},
        {7, GetCurrentThreadId()},
        {17, 109},
        {18, 0x80004005},
        {19, 2},
        {31, 1},
        {33, sessionId},
    };
    for (const auto& [key, number] : numbers) {
        EXPECT_EQ(report.instance->GetType(key), ValueType_DWord) << key;
        EXPECT_EQ(report.GetNumber(key), number) << key;
    }
    for (const auto& [key, text] :
         {std::pair<size_t, const wchar_t*>{4, L"Suite"}, {5, L"22.1"}, {16, L"It failed"}, {32, L"{tag}"}}) {
        EXPECT_EQ(report.GetText(key), text) << key;
    }
    EXPECT_EQ(report.instance->GetCount(), 33);
    EXPECT_FALSE(report.instance->Exists(20));
    EXPECT_EQ(report.extraData, (Pairs{{L"Item", L"Definitions"}, {L"Item", L""}}));
    ASSERT_EQ(report.attachments.size(), 1);
    EXPECT_EQ(report.attachments[0].name, L"Dvn.log");
    EXPECT_EQ(report.attachments[0].description, L"Dvn log file");
    EXPECT_EQ(report.attachments[0].bytes, "What happened");

    GUID id = {};
    report.instance->GetGuid(Key::InstanceId, &id);
    EXPECT_EQ(FormatString(L"%s\\%08I64X\\%s.dat", m_root.c_str(), report.GetNumber(Key::BucketId).value(),
                           TextOf(id).substr(1, 36).c_str()),
              path.c_str());
}

TEST_F(ErrorReport, IsTakenOnlyWhenTheOptionsAskForIt)
{
    EXPECT_EQ(Report(/*sampleRate=*/0), E_INVALIDARG);
    SetOption(L"LogLogicalFailures", 0);
    EXPECT_EQ(Report(), kNotTaken);
    m_installation.Delete(kOptionsKey);
    EXPECT_EQ(Report(), kNotTaken);
    SetOption(L"ProductName", L"Suite");
    EXPECT_EQ(Report(), E_INVALIDARG);
    SetOption(L"Directory", L"%NO_SUCH_TOKEN%");
    EXPECT_EQ(Report(), E_UNEXPECTED);
    SetOption(L"Directory", m_root + L"\\Missing");
    EXPECT_EQ(Report(), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(CountInBuckets(), 0);
}

TEST_F(ErrorReport, OptionsOfTheWrongTypeKeepTheirDefaults)
{
    SetOption(L"LogLogicalFailures", L"");
    SetOption(L"DumpOnLogicalFailure", L"1");
    SetOption(L"DumpType", L"2");
    SetOption(L"ProductName", 3);
    CErrorClientOptions options;
    ASSERT_TRUE(options.Load());
    EXPECT_TRUE(options.m_bLogLogicalFailures);
    EXPECT_FALSE(options.m_bDumpOnLogicalFailure);
    EXPECT_EQ(options.m_dwDumpType, 0);
    EXPECT_EQ(options.m_strProductName, L"");
}

// Without a silo the options cannot be read, which tells the reports that got that far from those that did not.
TEST(ErrorSampling, TakesOneReportInNAndReadsNothingForTheOthers)
{
    std::map<HRESULT, int> results;
    for (int i = 0; i < 10'000; ++i) {
        ++results[CErrorInstance().Report(nullptr, nullptr, 0, 0, 0, false, true, 20, nullptr)];
    }
    EXPECT_NEAR(results[E_FAIL], 500, 200); // Nine standard deviations.
    EXPECT_EQ(results[kNotTaken], 10'000 - results[E_FAIL]);
}

TEST_F(ErrorReport, CarriesAMinidumpWhenBothTheOptionsAndTheCallerAgree)
{
    SetOption(L"DumpOnLogicalFailure", 1);
    SetOption(L"DumpType", MiniDumpWithUnloadedModules);
    ASSERT_EQ(CErrorInstance().Report(nullptr, nullptr, 0, 0, 0, false, /*allowMinidump=*/false, 1, nullptr), S_OK);
    EXPECT_EQ(TakeReport().attachments.size(), 0);

    // The host uses DbgHelp too.
    CDynamicLibrary dbgHelp;
    ASSERT_TRUE(dbgHelp.LoadFromSystemDirectory(L"dbghelp.dll"));
    REAL("dbghelp", SymSetOptions)(SYMOPT_UNDNAME);
    ASSERT_EQ(Report(), S_OK);
    EXPECT_EQ(REAL("dbghelp", SymGetOptions)(), SYMOPT_UNDNAME);
    EXPECT_FALSE(REAL("dbghelp", SymCleanup)(GetCurrentProcess()));

    const std::wstring dumpPath = FindReports(m_root).at(0) + L".tmp";
    EXPECT_FALSE(PathFileExistsW(dumpPath.c_str()));
    auto [name, description, dump] = TakeReport().attachments.at(0);
    EXPECT_EQ(name, L"Dump");
    EXPECT_EQ(description, dumpPath);
    EXPECT_EQ(Peek<MINIDUMP_HEADER>(dump, 0).Flags, MiniDumpWithUnloadedModules);

    MINIDUMP_DIRECTORY* entry = nullptr;
    void* stream = nullptr;
    ULONG size = 0;
    ASSERT_TRUE(REAL("dbghelp", MiniDumpReadDumpStream)(dump.data(), ExceptionStream, &entry, &stream, &size));
    const auto exception = Peek<MINIDUMP_EXCEPTION_STREAM>(dump, static_cast<char*>(stream) - dump.data());
    EXPECT_EQ(+exception.ThreadId, GetCurrentThreadId());
    EXPECT_EQ(+exception.ExceptionRecord.ExceptionCode, 0x80000003);

    DWORD64 base = 0;
    const RUNTIME_FUNCTION* function =
        RtlLookupFunctionEntry(exception.ExceptionRecord.ExceptionAddress, &base, nullptr);
    ASSERT_TRUE(function);
    EXPECT_EQ(base + function->BeginAddress, (std::bit_cast<std::array<DWORD64, 2>>(&CErrorInstance::Report)[0]));
}

TEST_F(ErrorReport, StaysStoredWhenItsMinidumpFails)
{
    SetOption(L"DumpOnLogicalFailure", 1);
    const CImportHook hook(GetThisModule(), "OpenProcess", +[](DWORD, BOOL, DWORD) -> HANDLE { return nullptr; });
    EXPECT_EQ(Report(), S_FALSE);
    EXPECT_FALSE(PathFileExistsW((FindReports(m_root).at(0) + L".tmp").c_str()));
    EXPECT_EQ(TakeReport().attachments.size(), 0);
}

// DbgHelp's dump takes seconds under Wine, so a stand-in writes one. Memory runs short from one of two moments on: once
// the store's header names the instance, before the dump is begun, or once the dump file has been written.
TEST_F(ErrorReport, StaysStoredWithItsExtrasWhenMemoryRunsOutForItsMinidump)
{
    enum class Moment
    {
        InstanceStored,
        DumpWritten,
    };
    static Moment moment;
    static size_t failing;
    static Shortage shortage;
    static CAllocationSpy* spy = nullptr;
    static constexpr auto runShort = [](Moment now) {
        if (spy && now == moment) {
            spy->FailAt(failing, shortage);
        }
    };
    static const auto bind = REAL("kernel32", GetProcAddress);
    const CImportHook dump(
        GetThisModule(), "GetProcAddress", +[](HMODULE module, const char* name) {
            constexpr auto writeDump = +[](HANDLE, DWORD, HANDLE file, MINIDUMP_TYPE, MINIDUMP_EXCEPTION_INFORMATION*,
                                           MINIDUMP_USER_STREAM_INFORMATION*, MINIDUMP_CALLBACK_INFORMATION*) {
                DWORD written = 0;
                const BOOL succeeded = WriteFile(file, "MDMP", 4, &written, nullptr);
                runShort(Moment::DumpWritten);
                return succeeded;
            };
            return IS_INTRESOURCE(name) || std::string_view(name) != "MiniDumpWriteDump"
                       ? bind(module, name)
                       : reinterpret_cast<FARPROC>(reinterpret_cast<void*>(+writeDump));
        });
    const CImportHook write(
        GetThisModule(), "WriteFile",
        +[](HANDLE file, const void* data, DWORD count, DWORD* written, OVERLAPPED* overlapped) {
            LARGE_INTEGER position = {};
            SetFilePointerEx(file, {}, &position, FILE_CURRENT);
            const BOOL succeeded = REAL("kernel32", WriteFile)(file, data, count, written, overlapped);
            ULONGLONG instanceRecord = 0;
            std::memcpy(&instanceRecord, data, std::min<size_t>(count, sizeof instanceRecord));
            if (position.QuadPart == 32 && count == 40 && instanceRecord != 0) {
                runShort(Moment::InstanceStored);
            }
            return succeeded;
        });
    SetOption(L"DumpOnLogicalFailure", 1);
    ASSERT_EQ(Report(), S_OK);
    EXPECT_EQ(TakeReport().attachments.size(), 1);

    // The first allocation of the dump copies the store's path, which answers; the second names the dump file, which
    // throws; and after the dump file has been written, the attachment finds no memory.
    const std::tuple<Moment, size_t, Shortage> shortages[] = {
        {Moment::InstanceStored, 0, Shortage::Lasting},
        {Moment::InstanceStored, 1, Shortage::Once},
        {Moment::DumpWritten, 0, Shortage::Lasting},
    };
    CAllocationSpy allocations;
    for (const auto& [now, number, kind] : shortages) {
        std::tie(moment, failing, shortage, spy) = std::tuple(now, number, kind, &allocations);
        HRESULT paired = E_PENDING;
        {
            CErrorInstance error;
            const HRESULT reported = Report(error);
            EXPECT_TRUE(allocations.StopFailing());
            spy = nullptr;
            EXPECT_EQ(reported, S_FALSE) << number;
            paired = error.AddNameValue(L"Item", L"Definitions");
        }
        EXPECT_EQ(paired, S_OK) << number;
        EXPECT_FALSE(PathFileExistsW((FindReports(m_root).at(0) + L".tmp").c_str()));
        const StoredReport report = TakeReport();
        EXPECT_EQ(report.attachments.size(), 0);
        EXPECT_EQ(report.extraData, (Pairs{{L"Item", L"Definitions"}})) << number;
    }
}

// A failure that leaves no error must not read as success.
TEST_F(ErrorReport, FailsWithAPlatformCall)
{
    const CImportHook hook(
        GetThisModule(), "ProcessIdToSessionId", +[](DWORD, DWORD*) {
            SetLastError(ERROR_SUCCESS);
            return FALSE;
        });
    EXPECT_EQ(Report(), E_FAIL);
    EXPECT_EQ(CountInBuckets(), 0);
}

TEST_F(ErrorReport, CanBeMadeFromInsideAnother)
{
    static int depth;
    static std::vector<HRESULT> results;
    static constexpr auto reportOnce = [] {
        if (depth++ == 0) {
            results.push_back(Report());
        }
        --depth;
    };
    SetOption(L"MaxDumpsPerBucket", 1000);

    // These are called while the options are read, and while the stack is walked.
    const CImportHook options(
        GetThisModule(), "RegCloseKey", +[](HKEY key) {
            reportOnce();
            return REAL("advapi32", RegCloseKey)(key);
        });
    const CImportHook walk(
        GetThisModule(), "RtlPcToFileHeader", +[](void* address, void** base) {
            reportOnce();
            return REAL("kernel32", RtlPcToFileHeader)(address, base);
        });
    CBackground([] { EXPECT_EQ(Report(), S_OK); }).Join();
    ASSERT_GT(results.size(), 2);
    EXPECT_EQ(results, std::vector(results.size(), S_OK));
    EXPECT_EQ(CountInBuckets(), results.size() + 1);
}

TEST_F(ErrorReport, HoldsExactlyThePairsThatItAccepted)
{
    size_t accepted = 0;
    {
        CErrorInstance error;
        ASSERT_EQ(Report(error), S_OK);
        CAllocationSpy spy;
        ForEachAllocationFailure(spy, [&](const auto& arm) {
            arm();
            const HRESULT hr = error.AddNameValue(L"Name", L"Value");
            const bool failed = spy.StopFailing();
            EXPECT_EQ(hr, failed ? E_OUTOFMEMORY : S_OK);
            accepted += hr == S_OK;
            return failed;
        });
    }
    EXPECT_EQ(TakeReport().extraData.size(), accepted);
}

TEST_F(ErrorReport, SurvivesTheFailureOfAnyAllocation)
{
    const std::wstring log = m_installation.PathOf(L"client.log");
    WriteWholeFile(log, "What happened");
    SetOption(L"CallbackOnLogicalFailure", 1);
    SetOption(L"LogicalFailureCallback", m_installation.PathOf(L"Missing.exe"));
    ASSERT_EQ(Report(), S_OK);
    TakeReport(); // What is made once per process has been made now.

    CAllocationSpy spy;
    const size_t tried = ForEachAllocationFailure(spy, [&](const auto& arm) {
        const ptrdiff_t bytesBefore = spy.GetBytesInUse();
        const DWORD objectsBefore = g_objectCount;
        HRESULT reported, paired, attached;
        arm();
        {
            CErrorInstance error;
            reported = Report(error);
            paired = error.AddNameValue(L"A long enough name", L"and a long enough value");
            attached = error.AddLogFile(nullptr, nullptr, log.c_str());
        }
        const bool failed = spy.StopFailing();
        EXPECT_EQ(spy.GetBytesInUse(), bytesBefore);
        EXPECT_EQ(g_objectCount, objectsBefore);

        // A host whose version resource could not be read counts as a foreign one, so a success may leave no file.
        EXPECT_TRUE(failed || (reported == S_OK && paired == S_OK && attached == S_OK && CountInBuckets() == 1));
        for (const std::wstring& path : FindReports(m_root)) {
            const std::optional<StoredReport> report = ReadReport(path);
            EXPECT_EQ(report.has_value(), reported == S_OK);
            EXPECT_TRUE(report) << "A file without its instance was left";
            EXPECT_TRUE(!report || report->attachments.size() == (attached == S_OK));
            EXPECT_TRUE(!report || report->extraData.size() <= (paired == S_OK));
            DeleteFileW(path.c_str());
        }
        return failed && !HasFailure();
    });
    EXPECT_GT(tried, 100);
}

} // namespace
} // namespace vaq::test
