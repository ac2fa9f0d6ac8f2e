#include "foundation/base/qxCrc32.h"
#include "foundation/system/qxFile.h"
#include "foundation/system/qxSplitPath.h"
#include "tests/support/Test.h"

namespace vaq::test {
namespace {

class File : public testing::Test
{
protected:
    void OpenWith(const std::string& bytes)
    {
        WriteWholeFile(m_path, bytes);
        ASSERT_TRUE(Open(m_path));
    }

    bool Open(const std::wstring& path)
    {
        return m_file.Open(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0);
    }

    ULONGLONG Position()
    {
        ULONGLONG position = 0;
        EXPECT_TRUE(m_file.GetPosition(&position));
        return position;
    }

    const std::wstring m_path = GetSandbox() + L"\\file";
    CFile m_file;
};

TEST_F(File, HoldsOneHandleAndRemembersWhyAnOpenFailed)
{
    OpenWith("bytes");
    EXPECT_TRUE(Open(m_path)) << "The first handle, which shares nothing, is still open";
    EXPECT_FALSE(Open(L""));
    EXPECT_EQ(m_file.GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
    EXPECT_TRUE(m_file.IsOpen());

    EXPECT_FALSE(Open(m_path + L".missing"));
    EXPECT_EQ(m_file.GetLastError(), DWORD{ERROR_FILE_NOT_FOUND});
    ULONGLONG size = 1;
    EXPECT_FALSE(m_file.IsOpen() || m_file.Write("x", 1) || m_file.GetSize(&size));
    EXPECT_EQ(size, 0U);
    EXPECT_TRUE(m_file.Close());
}

TEST_F(File, FailsAShortReadWithoutAStaleError)
{
    OpenWith("0123456789");
    char buffer[10] = {};
    EXPECT_TRUE(m_file.Seek(6));
    SetLastError(ERROR_DISK_FULL);
    EXPECT_FALSE(m_file.Read(buffer, 10));
    EXPECT_EQ(m_file.GetLastError(), 0U);
    EXPECT_STREQ(buffer, "6789");
    EXPECT_EQ(Position(), 10U);
}

TEST_F(File, SeeksWithSixtyFourBitsAndCutsAtALength)
{
    OpenWith(std::string(1000, 'x'));
    EXPECT_TRUE(m_file.Seek(0x1FFFFFFFF));
    EXPECT_EQ(Position(), 0x1FFFFFFFFU);
    EXPECT_FALSE(m_file.Seek(~0ULL));

    EXPECT_TRUE(m_file.SetLength(3) && m_file.Write("yz", 2) && m_file.Close());
    EXPECT_EQ(ReadWholeFile(m_path), "xxxyz");
}

// Success keeps the error of the last failure, except where the position looks like the platform's mark of one.
TEST_F(File, ClearsTheErrorOnlyForAPositionWhoseLowPartHasAllBitsSet)
{
    OpenWith("bytes");
    const std::pair<ULONGLONG, DWORD> cases[] = {
        {0xFFFFFFFF, ERROR_SUCCESS},
        {0x1FFFFFFFF, ERROR_SUCCESS},
        {0xFFFFFFFE, ERROR_NEGATIVE_SEEK},
        {0x100000000, ERROR_NEGATIVE_SEEK},
    };
    for (const auto& [position, error] : cases) {
        EXPECT_FALSE(m_file.Seek(~0ULL));
        EXPECT_EQ(m_file.GetLastError(), DWORD{ERROR_NEGATIVE_SEEK});
        EXPECT_TRUE(m_file.Seek(position));
        EXPECT_EQ(m_file.GetLastError(), error) << std::hex << position;
        EXPECT_EQ(Position(), position);
    }
}

TEST_F(File, ChecksumsTheBytesBehindTheHeaderAcrossChunks)
{
    std::string body;
    for (int number = 0; body.size() < 20'000; ++number) {
        body += std::to_string(number);
    }
    OpenWith(std::string(32, 'h') + body);
    DWORD crc = 1;
    for (const size_t length : {size_t{0}, size_t{8192}, body.size()}) {
        EXPECT_TRUE(Crc32OfFile(m_file, length, &crc));
        EXPECT_EQ(crc, Crc32(body.data(), length));
    }
    EXPECT_FALSE(Crc32OfFile(m_file, body.size() + 1, &crc));
}

TEST(SplitPath, TakesEachFormOfPathApart)
{
    // The prefix, root, server, share, drive, folder, name and extension.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {LR"(C:\a\b\name.x.ext)", LR"(||||C:|\a\b\|name.x|.ext)"},
        {LR"(\\server\share\a\name.ext)", LR"(|\\server\share|server|share||\\server\share\a\|name|.ext)"},
        {LR"(\\server\share)", LR"(|\\server\share|server|share||||)"},
        {LR"(\\server)", LR"(|\\server|server|||||)"},
        {LR"(\\?\C:\name)", LR"(\\?\|||||\\?\C:\|name|)"},
        {LR"(\\?\UNC\server\share\n)", LR"(\\?\UNC|\\?\UNC\server\share|server|share||\\?\UNC\server\share\|n|)"},
        {LR"(\\?\UNC\)", LR"(\\?\UNC|\\?\UNC\||||||)"},
        {LR"(\\.\pipe\name)", LR"(\\.\|||||\\.\pipe\|name|)"},
        {LR"(\??\C:\name)", LR"(\??\|||||\??\C:\|name|)"},
        {L"name", L"||||||name|"},
        {LR"(\\)", nullptr},
        {LR"(\?x)", nullptr},
        {LR"(\\.x)", nullptr},
        {LR"(\\?)", nullptr},
    };
    CSplitPath split;
    for (const auto& [path, parts] : cases) {
        EXPECT_EQ(split.Split(path), parts != nullptr) << path;
        EXPECT_EQ(split.m_path, path);
        EXPECT_EQ(FormatString(L"%s|%s|%s|%s|%s|%s|%s|%s", split.m_prefix, split.m_uncRoot, split.m_server,
                               split.m_share, split.m_drive, split.m_dir, split.m_fileName, split.m_ext),
                  parts ? parts : L"|||||||");
    }
}

TEST(SplitPath, KnowsTheProgramAndItsFolder)
{
    CSplitPath split;
    CStringW folder;
    ASSERT_TRUE(split.Split(L"") && GetModuleDirectory(folder));
    EXPECT_EQ(split.m_fileNameExt, L"system_tests.exe");
    EXPECT_EQ(folder, (GetSandbox() + L"\\").c_str());

    EXPECT_TRUE(split.Split(split.m_directory));
    EXPECT_EQ(split.m_directory, folder);
    EXPECT_FALSE(split.SplitModule(reinterpret_cast<HMODULE>(0x10000)));
}

} // namespace
} // namespace vaq::test
