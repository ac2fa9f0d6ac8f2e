#include "foundation/base/qxCrc32.h"
#include "foundation/base/qxResultMapping.h"
#include "foundation/base/qxStringConvert.h"
#include "tests/probes/AllocationSpy.h"
#include "tests/probes/TraceSpy.h"
#include "tests/support/Test.h"

namespace vaq::test {
namespace {

using namespace StringConvert;
using namespace std::string_literals;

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

// Each check is traced from its own line, with the text of what it checked, how that failed and the code it answers.
TEST(ResultMapping, ChecksTraceTheirTextTheirOutcomeAndTheirCode)
{
    int evaluated = 0;
    const auto failure = [&] { return ++evaluated, E_ACCESSDENIED; };
    const CRefPtr<IBase> none;
    std::vector<int> lines;
    const auto checkPointer = [&]() -> HRESULT {
        lines.push_back(__LINE__ + 1);
        RETURN_UNLESS(none, failure());
        return S_OK;
    };
    const auto checkRaw = [&]() -> IBase* {
        lines.push_back(__LINE__ + 1);
        RETURN_UNLESS(none.Get(), nullptr);
        return nullptr;
    };
    const auto checkCondition = [&]() -> LibResult {
        lines.push_back(__LINE__ + 1);
        RETURN_UNLESS(evaluated > 5, LIB_E_FAIL);
        return LIB_S_OK;
    };
    const auto checkCall = [&]() -> HRESULT {
        lines.push_back(__LINE__ + 1);
        RETURN_IF_FAILED(failure());
        return S_OK;
    };
    const auto checkQuietly = [&] {
        lines.push_back(__LINE__ + 1);
        TRACE_UNLESS(none);
    };

    CTraceSpy traces;
    Trace::Enable(1, 2, 1);
    EXPECT_EQ(checkPointer(), E_ACCESSDENIED);
    EXPECT_EQ(checkRaw(), nullptr);
    EXPECT_EQ(checkCondition(), LIB_E_FAIL);
    EXPECT_EQ(checkCall(), E_ACCESSDENIED);
    checkQuietly();
    Trace::Enable(0, 0, 0);
    EXPECT_EQ(evaluated, 2);

    const auto code = [](LONG value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); };
    const std::string expected[] = {
        "none\0failed-null\0"s + code(E_ACCESSDENIED),
        "none.Get()\0failed-null\0"s + code(0),
        "evaluated > 5\0failed-false\0"s + code(LIB_E_FAIL),
        "failure()\0failed-return\0"s + code(E_ACCESSDENIED),
        "none\0failed-null\0"s + code(0),
    };
    const auto messages = traces.Take();
    ASSERT_EQ(messages.size(), std::size(expected));
    for (size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].file, Trace::MessageGuidOf(R"(tests\foundation\base\ConversionTests.cpp)")) << i;
        EXPECT_EQ(messages[i].line, lines[i]) << i;
        EXPECT_EQ(messages[i].bytes, expected[i]) << i;
    }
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
