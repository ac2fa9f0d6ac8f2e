#include "platform/qxTrace.h"
#include "tests/probes/TraceSpy.h"
#include "tests/support/Test.h"

namespace vaq::test {
namespace {

using namespace std::string_literals;

class TraceTest : public testing::Test
{
protected:
    ~TraceTest() override { Trace::Unregister(); }

    CTraceSpy m_spy;
};

TEST_F(TraceTest, SendsFileLineAndBinaryArguments)
{
    Trace::Enable(7, 5, 1);
    const wchar_t* none = nullptr;
    SetLastError(42);
    const USHORT line = __LINE__ + 1;
    TRACE_INFO("Not sent", WORD{0x0102}, CStringW(L"w"), "n", none, L"");
    EXPECT_EQ(GetLastError(), 42U);

    const auto messages = m_spy.Take();
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].logger, 7U);
    EXPECT_EQ(messages[0].line, line);
    EXPECT_EQ(messages[0].file, Trace::MessageGuidOf(R"(tests\platform\TraceTests.cpp)"));
    EXPECT_NE(messages[0].file, Trace::MessageGuidOf(R"(tests\platform\StringTests.cpp)"));
    EXPECT_EQ(messages[0].bytes, "\2\1"
                                 "w\0\0\0"
                                 "n\0"
                                 "N\0U\0L\0L\0\0\0"
                                 "<\0N\0U\0L\0L\0>\0\0\0"s);
}

TEST_F(TraceTest, FiresOnlyWithTheFlagAndTheLevelThatTheGlobalLoggerAsksFor)
{
    const struct
    {
        DWORD level, flags, start;
        int fired;
    } cases[] = {{3, 1, 1, 2}, {2, 3, 1, 1}, {1, 1, 1, 0}, {5, 2, 1, 0}, {5, 1, 0, 0}};

    for (const auto& [level, flags, start, fired] : cases) {
        const CGlobalLogger logger(level, flags, start);
        Trace::Register();
        int evaluated = 0;
        TRACE_ERROR("Level 2", ++evaluated);
        TRACE_WARNING("Level 3", ++evaluated);
        TRACE_INFO("Level 4", ++evaluated);
        Trace::Unregister();
        TRACE_ERROR("Off again", ++evaluated);

        EXPECT_EQ(evaluated, fired) << level << ' ' << flags << ' ' << start;
        EXPECT_EQ(std::ssize(m_spy.Take()), fired);
    }
}

} // namespace
} // namespace vaq::test
