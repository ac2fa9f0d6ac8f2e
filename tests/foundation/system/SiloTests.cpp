#include "foundation/system/qxIsolationFile.h"
#include "foundation/system/qxSilo.h"
#include "tests/foundation/system/RawRegistry.h"
#include "tests/probes/ImportHook.h"

#include <cwchar>

namespace vaq::test {
namespace {

const std::string kId = "{01234567-89ab-CDEF-0123-456789ABCDEF}";
const std::wstring kWideId(kId.begin(), kId.end());

// The module seems to lie two folders below the sandbox.
class Silo : public testing::Test
{
protected:
    Silo() { SHCreateDirectoryExW(nullptr, (GetSandbox() + L"\\upper\\lower").c_str(), nullptr); }

    void WriteFile(const std::string& lines, const wchar_t* folder = L"upper\\lower")
    {
        WriteWholeFile(m_sandbox + L"\\" + folder + L"\\isolate.ini", "[isolation]\r\n" + lines);
    }

    // The key lies under the hive, in this view and not in the other.
    void ExpectKeysInView(const std::string& lines, REGSAM view)
    {
        const CScratchKey hive;
        const std::string hivePath = CStringA::Convert(hive.PathOf().c_str()).GetString();
        WriteFile("silo=" + kId + "\r\nreghive=" + hivePath + "\r\n" + lines);
        CRegistry key;
        EXPECT_EQ(OpenSiloKey(key, L"Key", KEY_READ), DWORD{ERROR_FILE_NOT_FOUND});
        EXPECT_EQ(CreateSiloKey(key, L"\\Key", KEY_WRITE, 0), 0U);
        EXPECT_EQ(OpenSiloKey(key, L"Key", KEY_READ), 0U);
        for (const REGSAM tried : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
            EXPECT_EQ(OpenRawKey(hive.PathOf(kWideId + L"\\Key"), tried) != nullptr, tried == view);
        }
    }

    const std::wstring m_sandbox = GetSandbox();
    static inline std::wstring s_module = GetSandbox() + L"\\upper\\lower\\module.dll";

private:
    static DWORD WINAPI GetFileName(HMODULE module, wchar_t* buffer, DWORD size)
    {
        return module ? std::wcslen(std::wcscpy(buffer, s_module.c_str()))
                      : REAL("kernel32", GetModuleFileNameW)(module, buffer, size);
    }

    CImportHook m_hook{GetThisModule(), "GetModuleFileNameW", GetFileName};
};

TEST_F(Silo, IsNamedByTheNearestFileAboveTheModuleAndThenStays)
{
    WriteFile("silo={FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}\r\n", L".");
    WriteFile("silo=" + kId + "\r\n", L"upper");
    RunOnThreads(8, [&](size_t) {
        EXPECT_STREQ(GetSiloRegistryRoot(), (L"Software\\Quorvane\\Isolation\\" + kWideId).c_str());
    });
    WriteFile("silo={FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}\r\n");
    EXPECT_STREQ(GetSiloId(), kWideId.c_str());
}

TEST_F(Silo, IsLookedForAgainUntilAFileIsSound)
{
    const std::wstring module = std::exchange(s_module, LR"(\\server\share\folder\module.dll)");
    EXPECT_FALSE(GetSiloId());
    s_module = module;
    CRegistry key;
    EXPECT_FALSE(GetSiloRegistryRoot() || GetSiloRegistryView() != 0);
    EXPECT_EQ(CreateSiloKey(key, L"Software\\Key", KEY_WRITE, 0), DWORD{ERROR_PATH_NOT_FOUND});

    for (const std::string& lines : {
             std::string(),
             "silo=" + kId.substr(0, 36) + "G}",
             "silo=" + kId.substr(0, 36) + "}",
             "silo=" + kId + "}",
             "silo=(" + kId.substr(1),
             "silo=" + kId + "\r\nreghive=" + std::string(99, 'h'),
             "silo=" + kId + "\r\nreghive=\\Software",
         }) {
        WriteFile(lines);
        EXPECT_FALSE(GetSiloId()) << lines;
    }
    WriteFile("silo=" + kId + "\r\nreghive=" + std::string(98, 'h'));
    EXPECT_STREQ(GetSiloId(), kWideId.c_str());
}

TEST_F(Silo, KeepsItsKeysInTheThirtyTwoBitViewByDefault)
{
    ExpectKeysInView("Native64=01", KEY_WOW64_32KEY);
}

TEST_F(Silo, KeepsItsKeysInTheNativeViewWhenTheSettingBeginsWithAOne)
{
    ExpectKeysInView("Native64=10", KEY_WOW64_64KEY);
}

std::string AsUtf16(const std::string& text)
{
    std::string bytes = "\xFF\xFE";
    for (const char c : text) {
        bytes += {c, '\0'};
    }
    return bytes;
}

TEST(IsolationFile, IsReadWithItsQuirksInEitherEncoding)
{
    const std::pair<std::string, const wchar_t*> cases[] = {
        {"[isolation]\r\nkey=value\r\n", L"value"},
        {"key=early\r\n \t[Isolation 2] \r\n;key=no\r\n#key=no\r\n\r\n\t KEY = a=b \t", L"a=b"},
        {"[isolation]\r\n[other]\r\nkeyboard=first\r\nkey=second\r\n", L"first"},
        {"[isolation]\r\nkey=cut\rhere\r\n", L"cut"},
        {"[isolation]\r\nkey=longer than the buffer\r\n", L"longer th"},
        {"[isolation]\r\nkey=" + std::string(3000, ' ') + "far\r\n", L"far"},
        {"[isolation]\r\nkey=" + std::string(2042, ' ') + "far", L"f"},
        {"[isolation]\r\nkey\r\nkey=second\r\n", L"default"},
        {"[isolation]\r\nkey= \r\n", L"default"},
        {"[isolation]\nkey=value\n", L"default"},
        {"[other]\r\nkey=value\r\n", L"default"},
        {"", L"default"},
    };
    const std::wstring path = GetSandbox() + L"\\file.ini";
    for (const auto& [text, value] : cases) {
        for (const std::string& bytes : {text, AsUtf16(text), AsUtf16(text) + 'x'}) {
            WriteWholeFile(path, bytes);
            wchar_t buffer[10];
            EXPECT_EQ(ReadIsolationValue(L" key ", L"default", buffer, 10, path.c_str()), std::wcslen(value));
            EXPECT_STREQ(buffer, value) << text;
        }
    }
}

} // namespace
} // namespace vaq::test
