// The example host: lays out a throw-away installation, loads VAQEngine.dll from it, and plays one scenario.

#include "examples/host/Console.h"
#include "examples/host/Scenarios.h"
#include "standins/stage/TemporarySuite.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace example {
namespace {

enum ExitCode
{
    AsExpected,
    Unexpected,
    BadUsage,
};

ExitCode ShowUsage()
{
    std::fputs("Usage:\n", stderr);
    for (const Scenario& scenario : GetScenarios()) {
        std::fprintf(stderr, "  ./run %-11ls%ls\n", scenario.name, scenario.summary);
    }
    return BadUsage;
}

ExitCode Play(const Scenario& scenario)
{
    Print(L"VAQEngine.dll is the real thing. The suite's other libraries are stand-ins: nothing is downloaded.\n");
    const standin::CTemporarySuite suite;
    standin::CStage stage;
    const standin::CEngine engine(suite.GetInstallation());
    if (!scenario.play({suite.GetInstallation(), stage, engine})) {
        Print(L"That is not how this scenario should go.");
        return Unexpected;
    }
    return AsExpected;
}

} // namespace
} // namespace example

int wmain(int argc, wchar_t** argv)
{
    using namespace example;

    // The output goes to a Unix terminal or pipe, which wants no carriage returns.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);

    const std::wstring_view name = argc > 1 ? argv[1] : L"";
    const auto scenario = std::ranges::find(GetScenarios(), name, &Scenario::name);
    if (argc > 2 || scenario == GetScenarios().end()) {
        return ShowUsage();
    }
    try {
        return Play(*scenario);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return Unexpected;
    }
}
