#include "tests/support/Test.h"

#include <cstring>

namespace vaq::test {
namespace {

TEST(String, FormatsWithTheWindowsMeanings)
{
    CStringW text = L"self";
    text.Format(L"%s|%ls|%hs|%I64u|%ld|%08X|%s", L"wide", L"long", "narrow", ~0ULL, -5L, 0xBEEFU, text);
    EXPECT_EQ(text, L"wide|long|narrow|18446744073709551615|-5|0000BEEF|self");

    const std::wstring longText(5000, L'x');
    EXPECT_EQ(FormatString(L"%s", longText.c_str()), longText.c_str());
    EXPECT_EQ(FormatString(L"%s", L""), L"");
}

TEST(String, TakesNullAndItsOwnCharacters)
{
    CStringW text = L"a text that is too long to live inside the object";
    text = text.GetString() + 2;
    text += text;
    EXPECT_EQ(text.Replace(L" that is too long to live inside the object", L"."), 2U);
    EXPECT_EQ(text, L"text.text.");

    text = static_cast<const wchar_t*>(nullptr);
    EXPECT_TRUE(text.IsEmpty());
}

TEST(String, BufferIsCutAtTheFirstNulAndRefusesAbsurdSizes)
{
    CStringA text;
    std::memcpy(text.GetBuffer(5), "ab\0cd", 5);
    text.ReleaseBuffer();
    EXPECT_EQ(text.GetLength(), 2U);

    EXPECT_THROW(text.GetBuffer(0x80000000), CAtlException);
    EXPECT_EQ(text, "ab");
}

TEST(String, ComparesWithLettersFoldedToLowerCase)
{
    EXPECT_EQ(CompareNoCase(L"Abc", L"aBC"), 0);
    EXPECT_LT(CompareNoCase(L"A_", L"AB"), 0);
    EXPECT_LT(CompareNoCase(L"ab", L"ABC"), 0);
    EXPECT_FALSE(EqualsNoCase(L"\u00C4", L"\u00E4"));
}

} // namespace
} // namespace vaq::test
