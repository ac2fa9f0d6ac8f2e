/*
 * Takes an error report at construction, lets callers add details, and finishes it when the object
 * dies. Failures to add are only traced.
 */
#include "engine/include/VAQErrorReport.h"

#include "foundation/base/qxResultMapping.h"

namespace vaq {

[[gnu::noinline]] const void* CaptureReturnAddress()
{
    // Must not be inlined: the address would then lie in the caller's own caller, and reports
    // would fall into the wrong bucket.
    return __builtin_return_address(0);
}

CEngineReport::CEngineReport(const ErrorFacts& facts, const void* codeAddress)
    : m_taken(
          SUCCEEDED(m_instance.Report(facts.message, codeAddress, facts.site, facts.code, facts.detail,
                                      /*allowTerminate=*/false, /*allowMinidump=*/true, facts.sampleRate, facts.tag)))
{
    TRACE_ERROR("A logical failure", codeAddress, facts.code, m_taken);
}

CEngineReport& CEngineReport::Add(const wchar_t* name, const wchar_t* value)
{
    if (m_taken) {
        TRACE_IF_FAILED(m_instance.AddNameValue(name, value));
    }
    return *this;
}

void CEngineReport::AddLogFile(const wchar_t* path)
{
    if (m_taken) {
        TRACE_IF_FAILED(m_instance.AddLogFile(nullptr, nullptr, path));
    }
}

LONG ReportError(LONG code, DWORD detail, const void* codeAddress)
{
    // Lives only to the end of this function, which finishes the report before the caller goes on.
    const CEngineReport report({.code = code, .detail = detail}, codeAddress);
    return code;
}

} // namespace vaq
