/*
 * Times two pieces of work in turn, reduces the rounds to a median ratio and prints it beside its
 * target. Require turns a failed step into an exception, which abandons the row being measured.
 */
#include "benchmarks/Ratio.h"

#include "platform/qxWindows.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace vaq::bench {
namespace {

double TimeOf(const Work& work)
{
    LARGE_INTEGER start;
    LARGE_INTEGER end;
    QueryPerformanceCounter(&start);
    work();
    QueryPerformanceCounter(&end);
    // Raw counter ticks will do, since the counter's frequency cancels out in the ratio.
    return static_cast<double>(end.QuadPart - start.QuadPart);
}

} // namespace

double TimeRatio(int rounds, const Work& measured, const Work& baseline)
{
    // One untimed run of each keeps first-use costs out of the rounds.
    measured();
    baseline();
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        const double time = TimeOf(measured);
        ratios.push_back(time / TimeOf(baseline));
    }
    std::ranges::sort(ratios);
    // With 21 rounds this is index 10, the true middle. At least one round is needed.
    return ratios[ratios.size() / 2];
}

void PrintHeading()
{
    std::printf("%-42s %-38s %6s %7s\n", "Measured", "Against", "Ratio", "Target");
}

void PrintRow(const char* measured, const char* baseline, double ratio, double target)
{
    std::printf("%-42s %-38s %6.2f %7.1f%s\n", measured, baseline, ratio, target, ratio <= target ? "" : "  missed");
    std::fflush(stdout);
}

void Require(bool succeeded, const char* what)
{
    if (!succeeded) {
        throw std::runtime_error(what);
    }
}

} // namespace vaq::bench
