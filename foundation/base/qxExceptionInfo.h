// The catch-site convention. No exception crosses an interface: a function that can allocate runs its body under
// Guard or Attempt, which catch the two exceptions that allocation can raise, record them and trace them.
#pragma once

#include "platform/qxString.h"
#include "platform/qxTrace.h"
#include "sdk/qxResults.h"

#include <new>
#include <source_location>

namespace vaq {

enum ExceptionKind : DWORD
{
    ExceptionKind_None = 0,
    ExceptionKind_BadAlloc = 19,
    ExceptionKind_AtlException = 21,
};

// What a catch site caught, and where. None of its operations throws.
class CExceptionInfo
{
public:
    CExceptionInfo() = default;

    // Record the exception and trace it.
    CExceptionInfo(const std::bad_alloc& exception, std::source_location site);
    CExceptionInfo(const CAtlException& exception, std::source_location site);

    bool HasException() const { return m_kind != ExceptionKind_None; }
    ExceptionKind GetKind() const { return m_kind; }
    const wchar_t* GetType() const { return m_pszType; }
    const wchar_t* GetDescription() const { return m_description; }

    // The whole record as one line; empty when there is no memory for it.
    CStringW GetText() const;

private:
    static constexpr size_t kDescriptionSize = 64;

    CExceptionInfo(ExceptionKind kind, const wchar_t* type, std::source_location site);

    ExceptionKind m_kind = ExceptionKind_None;
    const wchar_t* m_pszContext = nullptr;
    const char* m_pszFile = nullptr;
    DWORD m_line = 0;
    const wchar_t* m_pszType = nullptr;
    wchar_t m_description[kDescriptionSize] = {}; // In place, since it is filled when memory has just run out.
};

// Runs the body, and answers what it threw.
template <class Body>
CExceptionInfo Attempt(Body&& body, std::source_location site = std::source_location::current())
{
    try {
        body();
        return {};
    } catch (const std::bad_alloc& exception) {
        return {exception, site};
    } catch (const CAtlException& exception) {
        return {exception, site};
    }
}

// Answers the body's result, or `failure` when it threw.
template <class Body, class Result = std::invoke_result_t<Body>>
Result Guard(std::type_identity_t<Result> failure, Body&& body,
             std::source_location site = std::source_location::current())
{
    Attempt([&] { failure = body(); }, site);
    return failure;
}

// The exception to the convention: the factory export, the worker's class factory and the sibling-library loaders
// answer a lack of memory by LIB_E_OUTOFMEMORY alone, with no record and no trace. Nothing else is caught, so their
// bodies must throw nothing else.
template <class Body>
LibResult CatchOutOfMemory(Body&& body)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return LIB_E_OUTOFMEMORY;
    }
}

void TraceCaughtException(const wchar_t* type, const wchar_t* description);
void TraceVerifyFailure(const wchar_t* file, DWORD line, const wchar_t* expression);

} // namespace vaq
