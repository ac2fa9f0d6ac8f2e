// The pings that follow a session's run. Nothing here changes the session's outcome.

#include "engine/include/VAQErrorReport.h"
#include "engine/include/VAQGlobals.h"
#include "engine/include/VAQPingSubmitter.h"
#include "engine/include/ZEF_SettingsHelper.h"
#include "engine/session/VAQWorker.h"

#include <bit>

namespace vaq {
namespace {

constexpr wchar_t kDynamicKey[] = L"VAQ\\Dynamic";
constexpr wchar_t kMigrationReported[] = L"HttpsMigrationReported";
constexpr wchar_t kFailurePingKey[] = L"VOLATILE_DATA\\VAQ\\DVFailurePing";
constexpr wchar_t kQualifiedCodesKey[] = L"HVD\\VAQ\\KelQualErrorCodes";

// In units of 100 nanoseconds.
constexpr LONGLONG kOneDay = 864'000'000'000;
constexpr ULONGLONG kFileTimeOf1970 = 116'444'736'000'000'000;

enum class SessionPingKind : DWORD
{
    Session,
    HttpsFailed,
    HttpsWorks,
};

HRESULT SubmitSessionPing(SessionPingKind kind, LONG callerKind, HRESULT sessionResult, bool featureOn,
                          DWORD httpsFailureCode)
{
    return Guard(E_OUTOFMEMORY, [&] {
        CPingSubmitter ping;
        ping.AddDword(L"a", callerKind);
        ping.AddDword(L"b", sessionResult);
        ping.AddDword(L"c", featureOn);
        ping.AddDword(L"d", featureOn ? httpsFailureCode : 0);
        return ping.Submit(PING_Session, static_cast<DWORD>(kind));
    });
}

ULONGLONG GetTimeSince1970()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return std::bit_cast<ULONGLONG>(now) - kFileTimeOf1970;
}

} // namespace

void CWorker::SendSessionPings(HRESULT sessionResult)
{
    const LONG callerKind = GetCallerKind();
    const bool featureOn = ReadFeatureItem2();
    SubmitSessionPing(SessionPingKind::Session, callerKind, sessionResult, featureOn, m_httpsFailureCode);
    if (featureOn) {
        SendExtraPing(sessionResult, callerKind);
    }
    if (ReadFeatureItem2() && FAILED(sessionResult)) {
        const bool reported = ReportQualifiedError(sessionResult);
        TRACE_INFO("Whether the failure qualified for a report", sessionResult, reported);
    }
}

HRESULT CWorker::SendExtraPing(HRESULT sessionResult, LONG callerKind) const
{
    const bool due =
        m_noHttpsFailure ? SUCCEEDED(sessionResult) && MarkHttpsMigrationReported() : ShouldSendFailurePing();
    if (!due) {
        return S_OK;
    }
    const SessionPingKind kind = m_noHttpsFailure ? SessionPingKind::HttpsWorks : SessionPingKind::HttpsFailed;
    return SubmitSessionPing(kind, callerKind, sessionResult, /*featureOn=*/true, m_httpsFailureCode);
}

// That HTTPS works is told once for an installation. When in doubt, it is not told.
bool CWorker::MarkHttpsMigrationReported()
{
    CSettingsHelper settings;
    RETURN_UNLESS(SUCCEEDED(settings.Open(kDynamicKey, /*create=*/true)), false);
    DWORD reported = 0;
    const HRESULT read = settings.GetDword(kMigrationReported, &reported);
    RETURN_UNLESS(SUCCEEDED(read) || read == kNotFound, false);
    if (reported == 1) {
        return false;
    }
    TRACE_IF_FAILED(settings.SetDword(kMigrationReported, 1, /*flag=*/false));
    return true;
}

// A failure is told once a day for each code. When in doubt, it is told.
bool CWorker::ShouldSendFailurePing() const
{
    return Guard(false, [&] {
        CSettingsHelper settings;
        RETURN_UNLESS(SUCCEEDED(settings.Open(kFailurePingKey, /*create=*/true)), true);
        const CStringW name = FormatString(L"%lu", m_httpsFailureCode);
        const ULONGLONG now = GetTimeSince1970();

        ULONGLONG last = 0;
        const HRESULT read = settings.GetQword(name, &last);
        RETURN_UNLESS(SUCCEEDED(read) || read == kNotFound, true);
        if (SUCCEEDED(read) && static_cast<LONGLONG>(now - last) < kOneDay) {
            return false;
        }
        TRACE_IF_FAILED(settings.SetQword(name, now));
        return true;
    });
}

// The settings store lists the failures that are worth a report.
bool CWorker::ReportQualifiedError(HRESULT sessionResult)
{
    return Guard(false, [&] {
        CSettingsHelper settings;
        DWORD ignored = 0;
        RETURN_UNLESS(SUCCEEDED(settings.Open(kQualifiedCodesKey, /*create=*/false)), false);
        RETURN_UNLESS(SUCCEEDED(settings.GetDword(FormatString(L"%lu", sessionResult), &ignored)), false);
        const CEngineReport report({.message = L"8901",
                                    .site = 402,
                                    .code = sessionResult,
                                    .detail = 1,
                                    .tag = L"{C488DA9B-61E0-4E6E-AB33-E5779A74D57F}"});
        return true;
    });
}

} // namespace vaq
