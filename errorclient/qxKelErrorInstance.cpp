#include "errorclient/qxKelErrorInstance.h"

#include "errorclient/qxKelErrorInstanceImpl.h"
#include "foundation/base/qxExceptionInfo.h"
#include "foundation/base/qxResultMapping.h"

#include <cstdlib>
#include <excpt.h>

namespace vaq {
namespace {

std::atomic<bool> g_fallbackSeeded;

DWORD DrawRandomNumber()
{
    constexpr int kBitsOfRand = 15;
    if (unsigned number = 0; rand_s(&number) == 0) {
        return number;
    }
    if (!g_fallbackSeeded.exchange(true)) {
        std::srand(GetTickCount());
    }
    const DWORD high = std::rand();
    return (high << kBitsOfRand) + std::rand();
}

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

CErrorInstance::CErrorInstance() = default;
CErrorInstance::~CErrorInstance() = default;

// The draw comes first, so a report that is not sampled costs nothing more; what a sampled one needs, with its catch
// site, lies out of line, so that the frame around the draw stays small.
HRESULT CErrorInstance::ShouldReport(DWORD sampleRate)
{
    RETURN_UNLESS(sampleRate != 0, E_INVALIDARG);
    if (DrawRandomNumber() % sampleRate != 0) {
        return kReportNotTaken;
    }
    return ShouldReportSampled();
}

HRESULT CErrorInstance::ShouldReportSampled()
{
    if (!m_pImpl) {
        Attempt([&] { m_pImpl = std::make_unique<CErrorInstanceImpl>(); });
        m_outOfMemory = !m_pImpl;
    }
    return m_pImpl ? m_pImpl->ShouldReport() : E_OUTOFMEMORY;
}

// The context is captured here, because the stack is walked from it while this frame is alive. No helper will do:
// nothing is inlined into a __try.
HRESULT CErrorInstance::Report(const wchar_t* message, const void* codeAddress, DWORD value1, DWORD value2,
                               DWORD value3, bool allowTerminate, bool allowMinidump, DWORD sampleRate,
                               const wchar_t* callerTag)
{
    if (const HRESULT hr = ShouldReport(sampleRate); FAILED(hr)) {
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
    return m_pImpl ? m_pImpl->AddNameValue(name, value) : WhyNoStore();
}

HRESULT CErrorInstance::AddLogFile(const wchar_t*, const wchar_t*, const wchar_t* path)
{
    return m_pImpl ? m_pImpl->AddLogFile(path) : WhyNoStore();
}

} // namespace vaq
