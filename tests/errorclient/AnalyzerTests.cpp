#include "errorclient/qxKelModuleFacts.h"
#include "tests/errorclient/ReportFixture.h"
#include "tests/errorclient/StoreBytes.h"
#include "tests/probes/ImportHook.h"

#include <algorithm>
#include <filesystem>
#include <span>

namespace vaq::test {
namespace {

class Analyzer : public ReportFixture
{
protected:
    // Installs the library with `edit` applied to its bytes, and has it report.
    StoredReport ReportFromModule(const std::wstring& fileName, const std::function<void(std::string&)>& edit = {})
    {
        std::string image = ReadWholeFile(GetBinaries() + L"\\ForeignModule.dll");
        if (edit) {
            edit(image);
        }
        const std::wstring path = m_installation.PathOf(fileName);
        WriteWholeFile(path, image);
        EXPECT_EQ(CallModule(path, 1), S_OK);
        EXPECT_TRUE(DeleteFileW(path.c_str()));
        return TakeReport();
    }

    static HRESULT CallModule(const std::wstring& path, int times)
    {
        CDynamicLibrary module;
        HRESULT (*report)() = nullptr;
        HRESULT hr = module.Load(path.c_str()) && module.Bind("ReportFromModule", report) ? S_OK : E_FAIL;
        while (hr == S_OK && times-- > 0) {
            hr = report();
        }
        return hr;
    }
};

DWORD HashOf(std::wstring_view name, ULONGLONG offset, DWORD crc = 0)
{
    return Crc32(&offset, 8, Crc32(name.data(), 2 * name.size(), crc));
}

std::wstring PathOfModule(HMODULE module)
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    return path;
}

std::optional<GUID> GuidOf(const StoredReport& report, size_t key)
{
    GUID guid;
    return report.instance->GetGuid(key, &guid) ? std::optional(guid) : std::nullopt;
}

TEST_F(Analyzer, HashesTheNineCallersAndBucketsByTheFirst)
{
    void* callers[8];
    ASSERT_EQ(RtlCaptureStackBackTrace(1, std::size(callers), callers, nullptr), std::size(callers));
    ASSERT_EQ(CErrorInstance().Report(nullptr, nullptr, 0, 0, 0, false, false, 1, nullptr), S_OK);
    const StoredReport report = TakeReport();

    const ULONGLONG offset = report.GetNumber(Key::CallerOffset).value();
    DWORD hash = HashOf(L"errorclient_tests", offset);
    EXPECT_EQ(report.GetNumber(Key::BucketId), hash);
    for (void* caller : callers) {
        void* base = nullptr;
        RtlPcToFileHeader(caller, &base);
        const std::filesystem::path path = PathOfModule(static_cast<HMODULE>(base));
        hash = HashOf(path.stem().native(), static_cast<char*>(caller) - static_cast<char*>(base), hash);
    }
    EXPECT_EQ(report.GetNumber(Key::StackHash), hash);
    EXPECT_EQ(report.GetNumber(Key::VendorModuleOffset), offset);
}

TEST_F(Analyzer, GivesTheSameSiteTheSameBucketAndHashInAnotherProcess)
{
    const std::wstring host = m_installation.Install(L"VendorHost.exe");
    ASSERT_EQ(RunProgram(host).exitCode, S_OK);
    const StoredReport first = TakeReport();
    ASSERT_EQ(RunProgram(host).exitCode, S_OK);
    const StoredReport second = TakeReport();
    EXPECT_EQ(first.GetNumber(Key::BucketId).value(), second.GetNumber(Key::BucketId));
    EXPECT_EQ(first.GetNumber(Key::StackHash).value(), second.GetNumber(Key::StackHash));
    EXPECT_NE(GuidOf(first, Key::InstanceId), GuidOf(second, Key::InstanceId));
}

TEST_F(Analyzer, TellsTheCallingModuleFromTheHostAndTheFirstVendorModule)
{
    GUID pdb = {};
    const StoredReport report = ReportFromModule(L"Plug.In.dll", [&](std::string& image) {
        Poke<DWORD>(image, Peek(image, 0x3C) + 8, 1'700'000'000);
        pdb = Peek<GUID>(image, image.rfind("RSDS") + 4);
    });
    const std::wstring host = PathOfModule(nullptr);
    const std::pair<size_t, std::optional<std::wstring>> texts[] = {
        {8, L"errorclient_tests"},  {9, L"1.0.0.0"},    {26, host},
        {11, L"Plug.In"},           {12, std::nullopt}, {27, m_installation.PathOf(L"Plug.In.dll")},
        {21, L"errorclient_tests"}, {22, L"1.0.0.0"},   {28, host},
        {16, L"Plug.In"},           {4, std::nullopt},  {32, std::nullopt},
    };
    for (const auto& [key, text] : texts) {
        EXPECT_EQ(report.GetText(key), text) << key;
    }
    EXPECT_EQ(GuidOf(report, Key::CallerModulePdbGuid), pdb);
    EXPECT_NE(GuidOf(report, Key::VendorModulePdbGuid).value(), pdb);

    SYSTEMTIME linked = {};
    report.instance->GetSystemTime(Key::CallerModuleLinkTime, &linked);
    EXPECT_EQ(std::tie(linked.wYear, linked.wMonth, linked.wDay, linked.wHour, linked.wMinute, linked.wSecond),
              std::tuple(2023, 11, 14, 22, 13, 20));
    ASSERT_EQ(TimeToSystemTime(0xFFFFFFFF, linked), S_OK);
    EXPECT_EQ(linked.wYear, 1969);
}

TEST_F(Analyzer, MindsLetterCaseInTheHashButNotInTheBucket)
{
    std::vector<StoredReport> reports;
    for (const std::wstring name : {L"Module.dll", L"MODULE.dll"}) {
        reports.push_back(ReportFromModule(name));
    }
    EXPECT_EQ(reports[0].GetNumber(Key::BucketId), reports[1].GetNumber(Key::BucketId));
    EXPECT_NE(reports[0].GetNumber(Key::StackHash), reports[1].GetNumber(Key::StackHash));
}

TEST_F(Analyzer, DoesWithoutAProgramDatabaseButNotWithoutAModule)
{
    const StoredReport report =
        ReportFromModule(L"Module.dll", [](std::string& image) { image.replace(image.rfind("RSDS"), 4, "NB10"); });
    EXPECT_FALSE(report.instance->Exists(Key::CallerModulePdbGuid));

    EXPECT_EQ(CErrorInstance().Report(nullptr, &report, 0, 0, 0, false, false, 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(CountInBuckets(), 0);
}

// As if the library had been unloaded while its frame was still on the stack.
TEST_F(Analyzer, HashesAFrameWhoseModuleHasNoNameAsOutsideAnyModule)
{
    static HMODULE nameless;
    static std::array<void*, 8> callers;
    static constexpr auto report = [] {
        RtlCaptureStackBackTrace(1, callers.size(), callers.data(), nullptr);
        return CErrorInstance().Report(nullptr, nullptr, 0, 0, 0, false, false, 1, nullptr);
    };
    CDynamicLibrary library;
    HRESULT (*callBack)(HRESULT (*)()) = nullptr;
    ASSERT_TRUE(library.Load(m_installation.Install(L"ForeignModule.dll").c_str()) &&
                library.Bind("CallBack", callBack));
    nameless = library.GetHandle();
    const CImportHook hook(
        GetThisModule(), "GetModuleFileNameW", +[](HMODULE module, wchar_t* path, DWORD size) -> DWORD {
            if (module == nameless) {
                SetLastError(ERROR_MOD_NOT_FOUND);
                return 0;
            }
            return REAL("kernel32", GetModuleFileNameW)(module, path, size);
        });
    ASSERT_EQ(callBack(+report), S_OK);
    const StoredReport stored = TakeReport();

    DWORD hash = HashOf(L"errorclient_tests", stored.GetNumber(Key::CallerOffset).value());
    for (void* caller : callers) {
        void* base = nullptr;
        RtlPcToFileHeader(caller, &base);
        const HMODULE module = base == nameless ? nullptr : static_cast<HMODULE>(base);
        const std::wstring name = module ? std::filesystem::path(PathOfModule(module)).stem().native() : L"";
        hash = HashOf(name, reinterpret_cast<ULONG_PTR>(caller) - reinterpret_cast<ULONG_PTR>(module), hash);
    }
    void* first = nullptr;
    EXPECT_EQ(RtlPcToFileHeader(callers[0], &first), nameless);
    EXPECT_EQ(stored.GetNumber(Key::StackHash), hash);
}

TEST_F(Analyzer, SetsTheNameOfTheFirstVendorModuleOnlyWhenItHasOne)
{
    const std::pair<const wchar_t*, std::optional<std::wstring>> files[] = {
        {L"Vendor.dll", L"Vendor"},
        {L".dll", std::nullopt},
    };
    for (const auto& [fileName, name] : files) {
        const std::wstring path = m_installation.Install(L"VendorModule.dll", fileName);
        ASSERT_EQ(CallModule(path, 1), S_OK) << path;
        EXPECT_TRUE(DeleteFileW(path.c_str()));
        const StoredReport report = TakeReport();
        EXPECT_EQ(report.GetText(Key::VendorModuleName), name) << path;
        EXPECT_EQ(report.GetText(Key::VendorModulePath), path);
        EXPECT_EQ(report.GetText(Key::CallerModuleName), name.value_or(L""));
    }
}

TEST_F(Analyzer, HundredsOfReportsFromALibraryLeaveNothingBehind)
{
    SetOption(L"MaxDumpsPerBucket", 1000);
    const std::wstring module = m_installation.Install(L"ForeignModule.dll");
    ASSERT_EQ(CallModule(module, 5), S_OK); // The system makes some things on first use.
    const size_t handlesBefore = CountHandles();
    const size_t blocksBefore = CountHeapBlocks();

    ASSERT_EQ(CallModule(module, 200), S_OK);
    EXPECT_EQ(CountHeapBlocks(), blocksBefore);
    EXPECT_EQ(CountHandles(), handlesBefore);
    EXPECT_FALSE(GetModuleHandleW(L"dbghelp.dll"));
    EXPECT_EQ(CountInBuckets(), 205);
}

} // namespace
} // namespace vaq::test
