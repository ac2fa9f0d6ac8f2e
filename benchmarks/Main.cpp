/*
 * Prints the heading and then all measurements; an exception from any of them ends the run with
 * exit code 1.
 */
#include "benchmarks/Ratio.h"

#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <io.h>

int wmain()
{
    using namespace vaq::bench;

    _setmode(_fileno(stdout), _O_BINARY);
    try {
        PrintHeading();
        MeasureEngine();
        MeasureValues();
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "Failed: %s\n", failure.what());
        return 1;
    }
}
