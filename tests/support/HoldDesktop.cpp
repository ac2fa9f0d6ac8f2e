// Starts Wine's desktop before the tests and holds it open until Wine's processes are ended.
//
//     HoldDesktop                  returns once the desktop runs and another program has made a window on it
//     HoldDesktop /hold <event>    the holder: sets the event when its window is made, then lives on
//
// Wine starts its desktop for the first window that a program makes, and closes it about a second after the last
// program that used it has ended. A window that a program makes while the desktop is starting fails, with no error
// code. Tests come and go in parallel, so without a holder they would start the desktop again and again, racing.
#include "foundation/system/qxAutoHandle.h"

#include <cstdio>
#include <cwchar>
#include <string>

namespace vaq::test {
namespace {

enum ExitCode
{
    ExitCode_Held,
    ExitCode_NotStarted,
    ExitCode_NoWindow,
    ExitCode_Usage,
};

// A loaded machine can take long to start the desktop; this is how long it may.
constexpr DWORD kStartLimitMs = 120'000;

ExitCode Fail(const char* what)
{
    std::fprintf(stderr, "Wine's desktop could not be held: %s (error %lu)\n", what, GetLastError());
    return ExitCode_NotStarted;
}

// Wine waits ten seconds for the desktop that it starts; the desktop is ready once its process waits for input.
bool AwaitDesktop()
{
    DWORD processId = 0;
    GetWindowThreadProcessId(GetDesktopWindow(), &processId);
    const CAutoHandle desktop(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, processId));
    return !desktop.IsValid() || WaitForInputIdle(desktop.Get(), kStartLimitMs) == 0;
}

// The holder is detached from this program's console; the event is the one handle made for it to inherit.
CAutoHandle StartHolder(HANDLE held)
{
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring commandLine =
        L"\"" + std::wstring(program) + L"\" /hold " + std::to_wstring(reinterpret_cast<ULONG_PTR>(held));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr,
                        &startup, &started)) {
        return CAutoHandle();
    }
    const CAutoHandle thread(started.hThread);
    return CAutoHandle(started.hProcess);
}

ExitCode Start()
{
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    const CAutoHandle held(CreateEventW(&inherited, TRUE, FALSE, nullptr));
    if (!held.IsValid()) {
        return Fail("no event");
    }
    if (!AwaitDesktop()) {
        return Fail("the desktop did not start in time");
    }
    const CAutoHandle holder = StartHolder(held.Get());
    if (!holder.IsValid()) {
        return Fail("the holder did not start");
    }
    const HANDLE ends[] = {held.Get(), holder.Get()};
    switch (WaitForMultipleObjects(2, ends, FALSE, kStartLimitMs)) {
    case WAIT_OBJECT_0:
        return ExitCode_Held;
    case WAIT_OBJECT_0 + 1:
        return Fail("the holder ended without a window");
    default:
        return Fail("the holder made no window in time");
    }
}

// While this process lives the desktop has a user, so Wine leaves it open.
ExitCode Hold(HANDLE held)
{
    const HWND window = CreateWindowExW(0, L"Message", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!window) {
        return ExitCode_NoWindow;
    }
    SetEvent(held);
    for (MSG message; GetMessageW(&message, nullptr, 0, 0) > 0;) {
        DispatchMessageW(&message);
    }
    return ExitCode_Held;
}

} // namespace
} // namespace vaq::test

int wmain(int argc, wchar_t** argv)
{
    using namespace vaq::test;
    if (argc == 1) {
        return Start();
    }
    if (argc == 3 && std::wcscmp(argv[1], L"/hold") == 0) {
        return Hold(reinterpret_cast<HANDLE>(std::wcstoull(argv[2], nullptr, 10)));
    }
    std::fputs("Usage: HoldDesktop\n", stderr);
    return ExitCode_Usage;
}
