#include "foundation/base/qxExceptionInfo.h"
#include "tests/probes/AllocationSpy.h"
#include "tests/probes/TraceSpy.h"
#include "tests/support/Test.h"

namespace vaq::test {
namespace {

TEST(CatchSite, RecordsWhatWasCaughtAndWhere)
{
    EXPECT_FALSE(Attempt([] {}).HasException());
    EXPECT_EQ(Attempt([] { throw std::bad_alloc(); }).GetKind(), 19U);

    const int line = __LINE__ + 1;
    const CExceptionInfo info = Attempt([] { throw CAtlException(E_OUTOFMEMORY); });
    EXPECT_EQ(info.GetKind(), 21U);
    EXPECT_EQ(info.GetText(), FormatString(L"CAtlException, 0x8007000E, (null), %hs(%d)", __FILE__, line));
}

TEST(CatchSite, TracesOnceAndAnswersTheFailureValue)
{
    CTraceSpy traces;
    Trace::Enable(1, 2, 1);
    EXPECT_EQ(Guard(-1, [] { return 5; }), 5);
    EXPECT_EQ(Guard(-1, []() -> int { throw std::bad_alloc(); }), -1);
    Trace::Enable(0, 0, 0);

    const auto messages = traces.Take();
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_TRUE(messages[0].Contains(L"std::bad_alloc"));
}

TEST(CatchSite, CatchesNothingElse)
{
    EXPECT_THROW(Attempt([] { throw std::logic_error("A bug"); }), std::logic_error);
}

TEST(CatchSite, WorksOnAThreadWhoseFirstExceptionFindsNoMemoryAtAll)
{
    CAllocationSpy spy;
    CBackground([&] {
        spy.FailAt(0, Shortage::Lasting);
        const CExceptionInfo info = Attempt([] { CStringW().GetBuffer(100); });
        const CStringW text = info.GetText();
        spy.StopFailing();
        EXPECT_STREQ(info.GetType(), L"std::bad_alloc");
        EXPECT_TRUE(text.IsEmpty());
    }).Join();
}

} // namespace
} // namespace vaq::test
