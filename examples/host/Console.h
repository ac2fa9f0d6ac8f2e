// What the example shows.
#pragma once

#include "examples/host/UpdateHost.h"
#include "standins/stage/Stage.h"

namespace example {

void PrintLine(const CStringW& line);

template <class... Arguments>
void Print(const wchar_t* format, const Arguments&... arguments)
{
    PrintLine(FormatString(format, arguments...));
}

// Prints each notification as it comes, behind the label.
CUpdateHost::Listener ShowProgress(const wchar_t* label);

void ShowItems(const SessionOutcome& outcome);
void ShowWhatTheSuiteWasTold(const standin::CStage& stage);
void ShowFinalStatus(const wchar_t* label, const SessionOutcome& outcome);

// Answers how many there are.
size_t ShowErrorReports(const std::wstring& folder);

} // namespace example
