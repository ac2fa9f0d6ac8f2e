#pragma once

#include "platform/qxTrace.h"
#include "sdk/qxResults.h"

#include <source_location>
#include <type_traits>
#include <utility>

namespace vaq {

// A failure that has no counterpart becomes E_FAIL, a success S_OK. A failure is traced.
HRESULT LibResultToHResult(LibResult result);

// For a caller that expects some failures, and traces the others itself.
HRESULT LibResultToHResultUntraced(LibResult result);

// A code that has no counterpart becomes LIB_E_FAIL.
LibResult HResultToLibResult(HRESULT hr);

// For a call that failed: E_FAIL when it left no error, so that a failure never reads as success.
HRESULT FailureFromWin32(DWORD error);

inline HRESULT FailureFromLastError()
{
    return FailureFromWin32(GetLastError());
}

// Traces a failed check at the site of the call, with the text of what was checked, how it failed and the code that
// follows. `outcome` is "failed-null" (a required pointer was null), "failed-false" (a condition or a call answered
// false) or "failed-return" (a call returned a failure code).
[[gnu::cold]] void TraceFailedCheck(const char* expression, const char* outcome, LONG code,
                                    std::source_location site = std::source_location::current());

// What a failed check says of its condition: a pointer, or anything that is tested like one, was null.
template <class Condition>
constexpr const char* FailedCheckOutcome()
{
    constexpr bool isPointer =
        std::is_pointer_v<Condition> || std::is_null_pointer_v<Condition> || requires(Condition& c) { c.operator->(); };
    return isPointer ? "failed-null" : "failed-false";
}

// The code that a failed check answers, as far as it is a number.
constexpr LONG FailedCheckCode()
{
    return 0;
}

template <class Failure>
constexpr LONG FailedCheckCode(const Failure& failure)
{
    if constexpr (std::is_integral_v<Failure> || std::is_enum_v<Failure>) {
        return static_cast<LONG>(failure);
    } else {
        return 0;
    }
}

} // namespace vaq

// The check macros. Each traces through TraceFailedCheck where the failure arose, with the text of the call or
// condition that failed, and evaluates each of its arguments once.

// Traces a failed HRESULT or LibResult, and returns it.
#define RETURN_IF_FAILED(expression)                                                                                   \
    do {                                                                                                               \
        if (const LONG failure_ = (expression); FAILED(failure_)) {                                                    \
            ::vaq::TraceFailedCheck(#expression, "failed-return", failure_);                                           \
            return failure_;                                                                                           \
        }                                                                                                              \
    } while (false)

// Traces that a condition did not hold, and returns the failure that follows it, if any.
#define RETURN_UNLESS(condition, ...)                                                                                  \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            __VA_OPT__(auto&& failure_ = (__VA_ARGS__);)                                                               \
            ::vaq::TraceFailedCheck(#condition,                                                                        \
                                    ::vaq::FailedCheckOutcome<std::remove_cvref_t<decltype((condition))>>(),           \
                                    ::vaq::FailedCheckCode(__VA_OPT__(failure_)));                                     \
            return __VA_OPT__(std::forward<decltype(failure_)>(failure_));                                             \
        }                                                                                                              \
    } while (false)

// Traces a failure that changes nothing for the caller.
#define TRACE_IF_FAILED(expression)                                                                                    \
    do {                                                                                                               \
        if (const LONG failure_ = (expression); FAILED(failure_)) {                                                    \
            ::vaq::TraceFailedCheck(#expression, "failed-return", failure_);                                           \
        }                                                                                                              \
    } while (false)

#define TRACE_UNLESS(condition)                                                                                        \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            ::vaq::TraceFailedCheck(#condition,                                                                        \
                                    ::vaq::FailedCheckOutcome<std::remove_cvref_t<decltype((condition))>>(), 0);       \
        }                                                                                                              \
    } while (false)
