#include "tests/support/Test.h"

#include "foundation/system/qxFile.h"

#include <list>

namespace vaq::test {

std::wstring GetSandbox()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    PathRemoveFileSpecW(path);
    return path;
}

std::wstring GetBinaries()
{
    wchar_t path[MAX_PATH];
    return PathCombineW(path, GetSandbox().c_str(), L"..\\..\\bin");
}

std::string ReadWholeFile(const std::wstring& path)
{
    CFile file;
    ULONGLONG size = 0;
    EXPECT_TRUE(file.Open(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0) &&
                file.GetSize(&size));
    std::string bytes(size, '\0');
    EXPECT_TRUE(file.Read(bytes.data(), static_cast<DWORD>(size)));
    return bytes;
}

CBackground::CBackground(std::function<void()> work) : m_work(std::move(work))
{
    const auto run = [](void* self) -> DWORD {
        static_cast<CBackground*>(self)->m_work();
        return 0;
    };
    m_thread.Attach(CreateThread(nullptr, 0, run, this, 0, nullptr));
}

bool CBackground::IsDone() const
{
    return WaitForSingleObject(m_thread.Get(), 0) == WAIT_OBJECT_0;
}

// A thread that hangs cannot be left behind: it would go on using the test's variables.
void CBackground::Join()
{
    if (WaitForSingleObject(m_thread.Get(), 3 * kPatienceMs) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "A thread hangs";
        TerminateProcess(GetCurrentProcess(), 1);
    }
}

void RunOnThreads(size_t count, const std::function<void(size_t)>& work)
{
    CEvent go(false);
    std::list<CBackground> threads;
    for (size_t index = 0; index < count; ++index) {
        threads.emplace_back([&, index] {
            ASSERT_TRUE(Await(go));
            work(index);
        });
    }
    go.Set();
}

} // namespace vaq::test
