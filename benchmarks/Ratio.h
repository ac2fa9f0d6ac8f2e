// Speed is told as a ratio between two things that are measured in turn, which holds on any machine.
#pragma once

#include <functional>

namespace vaq::bench {

using Work = std::function<void()>;

// The median, over the rounds, of the time that the one takes divided by the time that the other takes.
double TimeRatio(int rounds, const Work& measured, const Work& baseline);

void PrintHeading();
void PrintRow(const char* measured, const char* baseline, double ratio, double target);

// Throws, so that no figure is printed for work that did not happen.
void Require(bool succeeded, const char* what);

void MeasureEngine();
void MeasureValues();

} // namespace vaq::bench
