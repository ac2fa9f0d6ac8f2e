#include "engine/postupdate/VaqResultPing.h"

#include "engine/include/VAQErrorReport.h"
#include "engine/include/VAQPingSubmitter.h"
#include "foundation/base/qxExceptionInfo.h"
#include "foundation/base/qxResultMapping.h"
#include "foundation/system/qxPathExpansion.h"

#include <cstdlib>

namespace vaq {
namespace {

constexpr wchar_t kUpdateClientLog[] = L"%APPDATA%\\Dvn\\Logs\\Log.Dvn";

// Draws a number from 1 to the rate, and takes the 1.
bool IsSampled(DWORD sampleRate)
{
    DWORD drawn = sampleRate + 1;
    if (unsigned random = 0; rand_s(&random) == 0) {
        drawn = static_cast<DWORD>(static_cast<ULONGLONG>(random / 4294967295.0 * sampleRate + 1.0));
    }
    return drawn == 1;
}

HRESULT SubmitPing(const ResultPingData& data)
{
    const UpdateResultRecord& record = data.record;
    CPingSubmitter ping;
    ping.AddString(L"a", record.Product);
    ping.AddString(L"b", record.Version);
    ping.AddString(L"c", record.Language);
    ping.AddString(L"d", record.SequenceName);
    ping.AddString(L"e", FormatString(L"%I64u", record.SequenceNum));
    ping.AddString(L"f", record.EntryId);
    ping.AddDword(L"g", record.UpdateStatus == UpdateCategory::Succeeded);
    ping.AddDword(L"h", data.SampleRate);
    ping.AddDword(L"i", data.ErrorCount);
    ping.AddString(L"j", FormatString(L"%ld", record.InstallResultCode));
    if (const CallbackRecord& callback = data.callback; callback.valid) {
        ping.AddString(L"k", callback.ContentType);
        ping.AddString(L"l", callback.ContentHandler);
        ping.AddDword(L"m", callback.ReturnStatus);
        ping.AddDword(L"n", callback.ReturnErrorId);
        ping.AddDword(L"o", callback.ReturnErrorParam);
        ping.AddString(L"p", callback.ReturnErrorString);
    }
    if (!data.Channel.IsEmpty()) {
        ping.AddString(L"q", data.Channel);
    }
    return ping.Submit(PING_ItemResult, record.UpdateSubStatus);
}

void DescribeItem(const ResultPingData& data, CEngineReport& report)
{
    const UpdateResultRecord& record = data.record;
    report.Add(L"Product", record.Product)
        .Add(L"Version", record.Version)
        .Add(L"Language", record.Language)
        .Add(L"SequenceName", record.SequenceName)
        .Add(L"SequenceNum", FormatString(L"%I64u", record.SequenceNum))
        .Add(L"FileName", record.FileName)
        .Add(L"UpdateStatus", FormatString(L"%lu", record.UpdateStatus))
        .Add(L"UpdateSubStatus", FormatString(L"%lu", record.UpdateSubStatus))
        .Add(L"DisplayName", record.ItemName)
        .Add(L"Moniker", record.Moniker)
        .Add(L"ErrorCount", FormatString(L"%lu", data.ErrorCount))
        .Add(L"Description", record.ItemDescription)
        .Add(L"ResultCode", FormatString(L"%ld", record.InstallResultCode))
        .Add(L"Criticality", FormatString(L"%ld", record.Criticality));
    if (!data.Channel.IsEmpty()) {
        report.Add(L"Channel", data.Channel);
    }
    if (const CallbackRecord& callback = data.callback; callback.valid) {
        report.Add(L"ContentType", callback.ContentType)
            .Add(L"ContentHandler", callback.ContentHandler)
            .Add(L"ReturnStatus", FormatString(L"%lu", callback.ReturnStatus))
            .Add(L"ReturnErrorId", FormatString(L"%lu", callback.ReturnErrorId))
            .Add(L"ReturnErrorParam", FormatString(L"%lu", callback.ReturnErrorParam))
            .Add(L"ReturnErrorString", callback.ReturnErrorString)
            .Add(L"UpdateEntryId", callback.UpdateEntryId);
    }
}

void ReportFailedItem(const ResultPingData& data)
{
    CEngineReport report({.message = L"8900",
                          .site = 255,
                          .code = static_cast<LONG>(data.record.UpdateSubStatus),
                          .detail = 1,
                          .sampleRate = 100,
                          .tag = L"{81E66E5D-7938-4a87-B6EF-CF0FCC97CD47}"});
    if (!report.IsTaken()) {
        return;
    }
    DescribeItem(data, report);
    CStringW log;
    RETURN_UNLESS(ExpandPath(kUpdateClientLog, log), );
    report.AddLogFile(log);
}

} // namespace

bool SendSampledResultPing(const ResultPingData& data)
{
    return !IsSampled(data.SampleRate) || SendResultPing(data);
}

bool SendResultPing(const ResultPingData& data)
{
    return Guard(false, [&] {
        const HRESULT hr = SubmitPing(data);
        if (data.record.UpdateStatus != UpdateCategory::Succeeded) {
            ReportFailedItem(data);
        }
        return SUCCEEDED(hr);
    });
}

} // namespace vaq
