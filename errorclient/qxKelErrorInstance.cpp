#include "errorclient/qxKelErrorInstance.h"

#include "errorclient/qxKelErrorInstanceImpl.h"
#include "foundation/base/qxExceptionInfo.h"
#include "foundation/base/qxResultMapping.h"

#include <excpt.h>

namespace vaq {
namespace {

struct CapturedExceptionContext
{
    bool captured;
    EXCEPTION_RECORD record;
    CONTEXT context;
};

int CaptureContextFilter(DWORD code, const EXCEPTION_POINTERS* pointers, CapturedExceptionContext& capture)
{
    if (code != EXCEPTION_INT_DIVIDE_BY_ZERO) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    if (pointers && pointers->ExceptionRecord && pointers->ContextRecord) {
        capture = {true, *pointers->ExceptionRecord, *pointers->ContextRecord};
        capture.record.ExceptionRecord = nullptr;
    }
    return EXCEPTION_EXECUTE_HANDLER;
}

// The compiler's __try covers only the code from its first call that may throw to its last. This is such a call.
void (*const volatile MarkGuardedRange)() = [] {};

} // namespace

CErrorInstance::CErrorInstance()
{
    Attempt([&] { m_pImpl = std::make_unique<CErrorInstanceImpl>(); });
}

CErrorInstance::~CErrorInstance() = default;

// The context is captured here, because the stack is walked from it while this frame is alive. No helper will do:
// nothing is inlined into a __try.
HRESULT CErrorInstance::Report(const wchar_t* message, const void* codeAddress, DWORD value1, DWORD value2,
                               DWORD value3, bool allowTerminate, bool allowMinidump, DWORD sampleRate,
                               const wchar_t* callerTag)
{
    RETURN_UNLESS(m_pImpl, E_OUTOFMEMORY);
    if (const HRESULT hr = m_pImpl->ShouldReport(sampleRate); FAILED(hr)) {
        return hr;
    }

    CapturedExceptionContext capture = {};
    int quotient = 1;
    int remainder = 0;
    __try {
        MarkGuardedRange();
        // In assembly, since a division by zero in C++ is undefined and may be compiled to anything.
        asm volatile("idivl %2" : "+a"(quotient), "+d"(remainder) : "r"(0) : "cc", "memory");
        MarkGuardedRange();
    } __except (CaptureContextFilter(GetExceptionCode(), GetExceptionInformation(), capture)) {
    }
    RETURN_UNLESS(capture.captured, E_UNEXPECTED);
    capture.record.ExceptionCode = EXCEPTION_BREAKPOINT;

    return m_pImpl->Report({
        .exception = {&capture.record, &capture.context},
        .failure = {message, codeAddress ? codeAddress : __builtin_return_address(0), {value1, value2, value3}},
        .allowTerminate = allowTerminate,
        .allowMinidump = allowMinidump,
        .sampleRate = sampleRate,
        .callerTag = callerTag,
    });
}

HRESULT CErrorInstance::AddNameValue(const wchar_t* name, const wchar_t* value)
{
    return m_pImpl ? m_pImpl->AddNameValue(name, value) : E_OUTOFMEMORY;
}

HRESULT CErrorInstance::AddLogFile(const wchar_t*, const wchar_t*, const wchar_t* path)
{
    return m_pImpl ? m_pImpl->AddLogFile(path) : E_OUTOFMEMORY;
}

} // namespace vaq
