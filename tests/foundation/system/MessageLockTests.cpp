#include "foundation/system/qxMessageLock.h"
#include "tests/probes/ImportHook.h"
#include "tests/support/Test.h"

namespace vaq::test {
namespace {

// A window that hands the number in each posted message to the test. A message posted to no window goes to the thread,
// where no window procedure sees it; so a test without its window stops at once.
class MessageLock : public testing::Test
{
protected:
    ~MessageLock() override
    {
        if (m_window) {
            DestroyWindow(m_window);
        }
    }

    void SetUp() override
    {
        m_window = CreateWindowExW(0, L"Message", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        const DWORD error = GetLastError();
        ASSERT_NE(m_window, nullptr) << "No message-only window could be made (error " << error << ")";
        ASSERT_NE(SetWindowLongPtrW(m_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WindowProc)), 0);
    }

    void Post(std::initializer_list<WPARAM> numbers)
    {
        for (const WPARAM number : numbers) {
            ASSERT_TRUE(PostMessageW(m_window, WM_APP, number, reinterpret_cast<LPARAM>(this)));
        }
    }

    CEvent m_event{false};
    std::vector<WPARAM> m_handled;
    std::function<void(WPARAM)> m_onMessage = [](WPARAM) {};

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM number, LPARAM test)
    {
        if (message != WM_APP) {
            return DefWindowProcW(window, message, number, test);
        }
        auto* self = reinterpret_cast<MessageLock*>(test);
        self->m_handled.push_back(number);
        self->m_onMessage(number);
        return 0;
    }

    HWND m_window = nullptr;
};

TEST_F(MessageLock, DispatchesAllThatIsQueuedOnlyWhenAskedToPump)
{
    Post({1, 2, 3});
    EXPECT_EQ(CMessageLock().Wait(m_event.GetHandle(), 0), DWORD{WAIT_TIMEOUT});
    EXPECT_TRUE(m_handled.empty());
    EXPECT_EQ(CMessageLock(true).Wait(m_event.GetHandle(), 0), DWORD{WAIT_TIMEOUT});
    EXPECT_EQ(m_handled, (std::vector<WPARAM>{1, 2, 3}));
    EXPECT_EQ(CMessageLock(true).Wait(nullptr, 0), WAIT_FAILED);
}

TEST_F(MessageLock, NoticesASignalBeforeTheNextMessage)
{
    m_onMessage = [&](WPARAM number) { number == 2 && m_event.Set(); };
    Post({1, 2, 3});
    EXPECT_TRUE(m_event.Lock(kPatienceMs, /*pumpMessages=*/true));
    EXPECT_EQ(m_handled, (std::vector<WPARAM>{1, 2}));
}

TEST_F(MessageLock, StopsAtAQuitMessageOnlyWhenAskedTo)
{
    MSG message;
    PostQuitMessage(0);
    EXPECT_EQ(CMessageLock(true, true).Wait(m_event.GetHandle(), kPatienceMs), WAIT_OBJECT_0 + 1);
    EXPECT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));

    Post({1});
    EXPECT_EQ(CMessageLock(true).Wait(m_event.GetHandle(), 0), DWORD{WAIT_TIMEOUT});
    EXPECT_FALSE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
}

TEST_F(MessageLock, TimesOutAmidEndlessMessagesAcrossTheWrapOfTheTickCounter)
{
    static DWORD s_now = 0xFFFFFFFF - 15'000;
    const CImportHook clock(GetThisModule(), "GetTickCount", +[] { return s_now; });
    m_onMessage = [&](WPARAM number) {
        s_now += 10'000;
        Post({number + 1});
    };
    Post({1});
    EXPECT_EQ(CMessageLock(true).Wait(m_event.GetHandle(), 30'000), DWORD{WAIT_TIMEOUT});
    EXPECT_EQ(m_handled, (std::vector<WPARAM>{1, 2, 3}));
}

} // namespace
} // namespace vaq::test
