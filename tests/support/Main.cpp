#include "tests/support/Test.h"

#include <malloc.h>

namespace {

// Wine guards the end of every heap block when it is asked to, which scripts/run-test does.
class CHeapCheck : public testing::EmptyTestEventListener
{
    void OnTestEnd(const testing::TestInfo&) override
    {
        EXPECT_EQ(_heapchk(), _HEAPOK) << "The C runtime's heap is damaged";
        EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr)) << "The process heap is damaged";
    }
};

} // namespace

int wmain(int argc, wchar_t** argv)
{
    for (const wchar_t* variable : {L"TMP", L"TEMP"}) {
        SetEnvironmentVariableW(variable, vaq::test::GetSandbox().c_str());
    }
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new CHeapCheck);
    return RUN_ALL_TESTS();
}
