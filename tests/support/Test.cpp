/*
 * Gives tests their folders, runs programs and threads for them, and counts what the process
 * holds. RunProgram sends a child's output to a file in the sandbox and reads it back with
 * ReadWholeFile after waiting for the child. RunOnThreads builds on CBackground, whose destructor
 * joins, so leaving the scope is what waits for the threads. The EXPECT checks record a failure
 * and let execution go on.
 */
#include "tests/support/Test.h"

#include "foundation/system/qxFile.h"

#include <list>
#include <span>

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
    // Sharing must include writing, because RunProgram still has its output file open for writing
    // when it reads it here.
    EXPECT_TRUE(file.Open(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0) &&
                file.GetSize(&size));
    std::string bytes(size, '\0');
    EXPECT_TRUE(file.Read(bytes.data(), static_cast<DWORD>(size)));
    return bytes;
}

ProgramRun RunProgram(const std::wstring& path, const std::wstring& arguments)
{
    const std::wstring outputPath = GetSandbox() + L"\\output.txt";
    // TRUE makes the handle inheritable; the child can use it only because CreateProcessW is also
    // told to inherit handles.
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    CFile output;
    EXPECT_TRUE(output.Open(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                            CREATE_ALWAYS, 0));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = startup.hStdError = output.GetHandle();

    // The quotes keep a path with spaces in one piece, and the string is not const because
    // CreateProcessW may write to its buffer.
    std::wstring commandLine = L"\"" + path + L"\" " + arguments;
    PROCESS_INFORMATION started = {};
    EXPECT_TRUE(
        CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started));
    const CAutoHandle process(started.hProcess);
    const CAutoHandle thread(started.hThread);
    EXPECT_EQ(WaitForSingleObject(process.Get(), kPatienceMs), WAIT_OBJECT_0);

    DWORD exitCode = STILL_ACTIVE;
    GetExitCodeProcess(process.Get(), &exitCode);
    return {exitCode, ReadWholeFile(outputPath)};
}

// A guarded heap holds the last freed blocks back and counts them as busy, so that queue is filled up first.
size_t CountHeapBlocks()
{
    constexpr int kHeldBack = 1024;
    HANDLE heaps[16];
    size_t count = 0;
    for (const HANDLE heap : std::span(heaps, GetProcessHeaps(std::size(heaps), heaps))) {
        for (int i = 0; i < kHeldBack; ++i) {
            HeapFree(heap, 0, HeapAlloc(heap, 0, 1));
        }
        // A zeroed entry starts the walk at the heap's first element, and HeapWalk returns FALSE
        // after the last.
        for (PROCESS_HEAP_ENTRY entry = {}; HeapWalk(heap, &entry);) {
            count += (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0;
        }
    }
    return count;
}

// Wine's GetProcessHandleCount answers 0.
size_t CountHandles()
{
    size_t count = 0;
    // Handle values are multiples of four, so this probes 4, 8 ... 0x3FFC, 4095 values in all;
    // higher handles are not counted.
    for (ULONG_PTR value = 4; value < 0x4000; value += 4) {
        DWORD flags = 0;
        count += GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) != FALSE;
    }
    return count;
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
    // Three minutes, longer than the one minute of Await, so a thread whose wait times out can
    // still return and report it.
    if (WaitForSingleObject(m_thread.Get(), 3 * kPatienceMs) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "A thread hangs";
        TerminateProcess(GetCurrentProcess(), 1);
    }
}

void RunOnThreads(size_t count, const std::function<void(size_t)>& work)
{
    CEvent go(false);
    // Each thread keeps a pointer to its CBackground, so the objects must not move, and a list
    // never relocates them. Declared after the event, the list is destroyed first, which joins the
    // threads while the event still exists.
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
