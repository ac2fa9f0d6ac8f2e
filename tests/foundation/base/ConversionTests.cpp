#include "foundation/base/qxCrc32.h"
#include "foundation/base/qxResultMapping.h"
#include "foundation/base/qxStringConvert.h"
#include "tests/probes/AllocationSpy.h"
#include "tests/support/Test.h"

namespace vaq::test {
namespace {

using namespace StringConvert;

TEST(ResultMapping, MapsEachPairBothWays)
{
    const std::pair<DWORD, DWORD> pairs[] = {
        {0x00000000, 0x00010000}, {0x00000001, 0x00010001}, {0x80004005, 0x8001FFFF}, {0x80070057, 0x80010203},
        {0x80004002, 0x80010200}, {0x8007000E, 0x80010201}, {0x80004001, 0x80010202}, {0x80070005, 0x80010204},
        {0x80070003, 0x80010300}, {0x8007007F, 0x80010302}, {0x8007000B, 0x80010303}, {0x80070490, 0x80000100},
        {0x8007007A, 0x80000200}, {0x8007054F, 0x80000202}, {0x800401F0, 0x80000203}, {0x80010110, 0x80000204},
        {0x800706F8, 0x80000206}, {0x80004011, 0x80000207}, {0x80028CA0, 0x80000208}, {0x80070020, 0x8000020D},
        {0x80070070, 0x8000020C}, {0x80070570, 0x8000020F}, {0x80071A90, 0x80000213}, {0x8000FFFF, 0x80000205},
    };
    for (const auto& [hr, result] : pairs) {
        EXPECT_EQ(DWORD(LibResultToHResult(result)), hr);
        EXPECT_EQ(DWORD(HResultToLibResult(hr)), result);
    }
}

TEST(ResultMapping, MapsTheRestOneWay)
{
    EXPECT_EQ(HResultToLibResult(E_POINTER), LIB_E_INVALIDARG);
    EXPECT_EQ(HResultToLibResult(E_ABORT), LIB_E_FAIL);
    EXPECT_EQ(LibResultToHResult(0x80000201), TYPE_E_TYPEMISMATCH);
    EXPECT_EQ(LibResultToHResult(0x80012345), E_FAIL);
    EXPECT_EQ(LibResultToHResult(1), S_OK);
    EXPECT_EQ(FailureFromWin32(ERROR_SUCCESS), E_FAIL);
    EXPECT_EQ(FailureFromWin32(ERROR_ACCESS_DENIED), E_ACCESSDENIED);
}

TEST(StringConvert, FillsABufferOnlyWhenAllFitsAndAlwaysTellsTheSize)
{
    wchar_t wide[] = L"****";
    size_t size = 7;
    EXPECT_FALSE(CopyToBufferW(L"abc", wide, size));
    EXPECT_EQ(size, 8U);
    EXPECT_STREQ(wide, L"****");
    EXPECT_TRUE(CopyToBufferW(L"abc", wide, size));
    EXPECT_STREQ(wide, L"abc");
    EXPECT_FALSE(CopyToBufferW(L"abc", nullptr, size));
    EXPECT_EQ(size, 0U);

    char narrow[] = "****";
    size = sizeof narrow;
    EXPECT_TRUE(CopyToBufferA("", narrow, size));
    EXPECT_EQ(size, 1U);
    EXPECT_EQ(std::string(narrow, 4), std::string("\0***", 4));
}

TEST(StringConvert, JoinsPathsWithOneBackslash)
{
    const wchar_t* const cases[][3] = {
        {L"a", L"b", LR"(a\b)"},      {LR"(\\a\\)", LR"(\\b\)", LR"(\\a\b\)"},
        {L"", L"b", LR"(\b)"},        {L"a", L"", LR"(a\)"},
        {LR"(\\)", nullptr, LR"(\)"},
    };
    for (const auto& [base, part, joined] : cases) {
        CStringW path = base;
        EXPECT_TRUE(AppendPath(path, part));
        EXPECT_EQ(path, joined);
    }
}

TEST(StringConvert, ConvertsWithTheSystemCodePage)
{
    ASSERT_EQ(GetACP(), 1252U);
    CStringA narrow;
    CStringW wide;
    EXPECT_TRUE(ToAnsi(L"\u20AC\u4E2D", narrow) && ToWide(narrow, wide));
    EXPECT_EQ(narrow, "\x80?");
    EXPECT_EQ(wide, L"\u20AC?");
    EXPECT_TRUE(ToAnsi(nullptr, narrow) && AssignW(nullptr, wide));
    EXPECT_TRUE(narrow.IsEmpty() && wide.IsEmpty());
}

TEST(StringConvert, LeavesTheOutputAloneWithoutMemory)
{
    const char* longNarrow = "a text that is too long to live inside the object";
    const wchar_t* longWide = L"a text that is too long to live inside the object";
    CStringA narrow = "old";
    CStringW wide = L"old";
    CAllocationSpy spy;
    spy.FailAt(0, Shortage::Lasting);
    const bool anySucceeded = ToAnsi(longWide, narrow) || AssignA(longNarrow, narrow) || ToWide(longNarrow, wide) ||
                              AssignW(longWide, wide) || AppendPath(wide, longWide) || Format(wide, L"%s", longWide);
    spy.StopFailing();
    EXPECT_FALSE(anySucceeded);
    EXPECT_EQ(narrow, "old");
    EXPECT_EQ(wide, L"old");
}

TEST(Crc32, GivesTheStandardCheckValueInOneGoOrInPieces)
{
    EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926);
    EXPECT_EQ(Crc32("6789", 4, Crc32("12345", 5)), 0xCBF43926);
    EXPECT_EQ(Crc32(nullptr, 0), 0U);
}

} // namespace
} // namespace vaq::test
