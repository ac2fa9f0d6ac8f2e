// What every test includes. Each test is a process of its own, in a folder of its own.
#pragma once

#include "foundation/system/qxSynchronize.h"
#include "platform/qxString.h"
#include "standins/stage/Installation.h"
#include "standins/stage/Stage.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace vaq {

template <class Char>
void PrintTo(const CStringT<Char>& text, std::ostream* out)
{
    *out << testing::PrintToString(text.GetString());
}

} // namespace vaq

namespace vaq::test {

using namespace standin;

// How long a test waits for what is bound to happen.
inline constexpr DWORD kPatienceMs = 60'000;

[[nodiscard]] inline bool Await(CEvent& event)
{
    return event.Lock(kPatienceMs, false);
}

// The test program's folder, which is the test's to fill; and the folder of the built files.
std::wstring GetSandbox();
std::wstring GetBinaries();

std::string ReadWholeFile(const std::wstring& path);

struct ProgramRun
{
    DWORD exitCode;
    std::string output;
};

ProgramRun RunProgram(const std::wstring& path, const std::wstring& arguments = {});

// What the whole process holds.
size_t CountHeapBlocks();
size_t CountHandles();

// Runs a function on a thread of its own. One that has not returned by Join, or by destruction, ends the test program.
class CBackground : CNonCopyable
{
public:
    explicit CBackground(std::function<void()> work);
    ~CBackground() { Join(); }

    bool IsDone() const;
    void Join();

private:
    std::function<void()> m_work;
    CAutoHandle m_thread;
};

// Calls `work` with 0, 1, 2 ... on that many threads at once, and joins them.
void RunOnThreads(size_t count, const std::function<void(size_t)>& work);

// A test with an installation around the test program, and a stage for the stand-ins that it installs.
class InstalledTest : public testing::Test
{
protected:
    CInstallation m_installation{GetSandbox(), GetBinaries()};
    CStage m_stage;
};

} // namespace vaq::test
