// The engine's way to the error client. A report falls into the bucket of the code that made it, so these capture the
// address in a default argument, which the caller evaluates. Nothing in the engine depends on a report's outcome.
#pragma once

#include "errorclient/qxKelErrorInstance.h"

namespace vaq {

// An address inside the calling function, different for each call.
[[clang::nomerge]] const void* CaptureReturnAddress();

struct ErrorFacts
{
    const wchar_t* message = nullptr;
    DWORD site = 0;
    LONG code = 0;
    DWORD detail = 0;
    DWORD sampleRate = 1;
    const wchar_t* tag = nullptr;
};

// A report that is taken at construction and finished at destruction. Extras go nowhere when it was not taken.
class CEngineReport
{
public:
    explicit CEngineReport(const ErrorFacts& facts, const void* codeAddress = CaptureReturnAddress());

    bool IsTaken() const { return m_taken; }
    CEngineReport& Add(const wchar_t* name, const wchar_t* value);
    void AddLogFile(const wchar_t* path);

private:
    CErrorInstance m_instance;
    bool m_taken;
};

// The standard report. Answers `code`, so that a failure can be reported and returned at once.
LONG ReportError(LONG code, DWORD detail = 0, const void* codeAddress = CaptureReturnAddress());

} // namespace vaq
