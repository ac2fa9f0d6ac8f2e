#pragma once

#include "platform/qxTrace.h"
#include "sdk/qxResults.h"

namespace vaq {

// A failure that has no counterpart becomes E_FAIL, a success S_OK.
HRESULT LibResultToHResult(LibResult result);

// A code that has no counterpart becomes LIB_E_FAIL.
LibResult HResultToLibResult(HRESULT hr);

// For a call that failed: E_FAIL when it left no error, so that a failure never reads as success.
HRESULT FailureFromWin32(DWORD error);

inline HRESULT FailureFromLastError()
{
    return FailureFromWin32(GetLastError());
}

} // namespace vaq

// The check macros. Each traces where the failure arose, with the text of the call or condition that failed.

// Traces a failed HRESULT or LibResult, and returns it.
#define RETURN_IF_FAILED(expression)                                                                                   \
    do {                                                                                                               \
        if (const LONG failure_ = (expression); FAILED(failure_)) {                                                    \
            TRACE_ERROR("A call failed", #expression, failure_);                                                       \
            return failure_;                                                                                           \
        }                                                                                                              \
    } while (false)

// Traces that a condition did not hold, and returns `failure`.
#define RETURN_UNLESS(condition, failure)                                                                              \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            TRACE_ERROR("A check failed", #condition);                                                                 \
            return failure;                                                                                            \
        }                                                                                                              \
    } while (false)

// Traces a failure that changes nothing for the caller.
#define TRACE_IF_FAILED(expression)                                                                                    \
    do {                                                                                                               \
        if (const LONG failure_ = (expression); FAILED(failure_)) {                                                    \
            TRACE_ERROR("A call failed", #expression, failure_);                                                       \
        }                                                                                                              \
    } while (false)

#define TRACE_UNLESS(condition)                                                                                        \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            TRACE_ERROR("A check failed", #condition);                                                                 \
        }                                                                                                              \
    } while (false)
