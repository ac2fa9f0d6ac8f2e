#pragma once

#include "platform/qxNonCopyable.h"
#include "platform/qxWindows.h"

#include <memory>

namespace vaq {

class CErrorInstanceImpl;

// The answer to a report that was not sampled, or while reports are turned off.
inline constexpr HRESULT kReportNotTaken = 0x8007050C;

// The report of a logical failure: nothing crashed, but something failed that should not have.
//
// Build one on the stack, call Report, and add extras unless that failed. Destruction finishes the report: it closes
// the store file, starts the reporter program and waits for it. All runs on the calling thread, and nothing throws.
class CErrorInstance : CNonCopyable
{
public:
    CErrorInstance();
    ~CErrorInstance();

    // Takes one report in `sampleRate`. `codeAddress` decides its bucket; null means the place of this call. The texts
    // may be null. With `allowTerminate`, a process of Quorvane's own ends when the report is finished.
    //
    // S_FALSE when the bucket is full and nothing was stored, or when the report was stored without its minidump.
    [[gnu::noinline]] HRESULT Report(const wchar_t* message, const void* codeAddress, DWORD value1, DWORD value2,
                                     DWORD value3, bool allowTerminate, bool allowMinidump, DWORD sampleRate,
                                     const wchar_t* callerTag);

    // E_UNEXPECTED unless Report has created a store file.
    HRESULT AddNameValue(const wchar_t* name, const wchar_t* value);
    HRESULT AddLogFile(const wchar_t* /*ignored*/, const wchar_t* /*ignored*/, const wchar_t* path);

private:
    HRESULT ShouldReport(DWORD sampleRate);
    [[gnu::noinline]] HRESULT ShouldReportSampled(); // Makes the implementation for the first report that is sampled.
    HRESULT WhyNoStore() const { return m_outOfMemory ? E_OUTOFMEMORY : E_UNEXPECTED; }

    std::unique_ptr<CErrorInstanceImpl> m_pImpl; // Made for the first report that is sampled.
    bool m_outOfMemory = false;
};

} // namespace vaq
