/*
 * Prints a session for someone watching the console: progress lines while it runs, then its items,
 * the calls the rest of the suite received, the final status and any stored error reports.
 * ShowProgress makes the listener; for each notification it has DescribeNotification choose a
 * text, and prints nothing if that is empty. The other Show functions read a finished outcome, the
 * stage's recorded calls or report files. Values come out of collections through NumberAt and
 * TextAt, which replace missing ones with zero or an empty text.
 */
#include "examples/host/Console.h"

#include "foundation/values/qxKelValueCollectionConvert.h"
#include "sdk/VAQSessionResult.h"
#include "standins/reporter/ReportReader.h"

#include <cstdio>

namespace example {
namespace {

DWORD NumberAt(IValueCollection* collection, size_t key)
{
    ULONGLONG number = 0;
    // A null collection, a missing key and a stored zero all look the same to the caller. Of a
    // larger number only the low 32 bits are kept.
    return collection && collection->GetULongLong(key, &number) ? static_cast<DWORD>(number) : 0;
}

CStringW TextAt(IValueCollection* collection, size_t key)
{
    CStringW text;
    return ValueCollectionConvert::GetStringW(collection, key, text) ? text : CStringW();
}

CStringW DescribeDownload(DWORD expected, DWORD received)
{
    constexpr size_t kWidth = 24;
    // Half of the download gives 24 * 512000 / 1024000 = 12 marks. Receiving more than expected is
    // capped at the full width, and an expected size of zero gives an empty bar instead of a
    // division by zero.
    std::wstring bar(expected != 0 ? std::min<size_t>(kWidth * received / expected, kWidth) : 0, L'#');
    bar.resize(kWidth, L'.');
    // The division rounds down, so the first 1023 bytes still show as 0 KB.
    return FormatString(L"  [%s] %lu of %lu KB", bar.c_str(), received / 1024, expected / 1024);
}

// Empty for a notification that is not worth a line.
CStringW DescribeNotification(const GUID& id, IKeyValueCollection* data)
{
    const auto value = [data](size_t key) { return NumberAt(data, key); };
    if (id == GUID_NotifySessionStart) {
        return L"Session started";
    }
    if (id == GUID_NotifyCheckStarted) {
        return L"Checking for updates";
    }
    if (id == GUID_NotifyDownloadStarted) {
        return FormatString(L"Downloading %lu update(s)", value(1));
    }
    if (id == GUID_NotifyDownloadProgress) {
        return DescribeDownload(value(1), value(2));
    }
    if (id == GUID_NotifyUpdateStarted) {
        // Key 1 holds the total and key 2 the current position, so they are passed in reverse.
        return FormatString(L"Installing %lu of %lu", value(2), value(1));
    }
    return id == GUID_NotifySessionEnd ? L"Session ended" : L"";
}

void ShowItem(IKeyValueCollection* item)
{
    const DWORD status = NumberAt(item, ResultRecordKey::UpdateStatus);
    // Only a failure shows its sub-status. A status that is neither success nor failure reads as
    // not applied.
    const CStringW verdict = status == UpdateCategory::Succeeded ? L"installed"
                             : status == UpdateCategory::Failed
                                 ? FormatString(L"failed (%lu)", NumberAt(item, ResultRecordKey::UpdateSubStatus))
                                 : L"not applied";
    Print(L"  %-22s %6lu KB   %s%s", TextAt(item, ResultRecordKey::ItemName),
          NumberAt(item, ResultRecordKey::FileSize) / 1024, verdict,
          NumberAt(item, ResultRecordKey::RebootRequired) != 0 ? L", needs a reboot" : L"");
}

} // namespace

// One write for each line, since two sessions may print at once.
void PrintLine(const CStringW& line)
{
    std::fputs(CStringA::Convert(line + L"\n"), stdout);
    // Flushing each line shows progress at once even when the output goes to a pipe or file, where
    // it would otherwise be buffered.
    std::fflush(stdout);
}

CUpdateHost::Listener ShowProgress(const wchar_t* label)
{
    // The lambda keeps only the pointer, so the label must live as long as the listener; a string
    // literal does.
    return [label](const GUID& id, IKeyValueCollection* data) {
        if (const CStringW text = DescribeNotification(id, data); !text.IsEmpty()) {
            Print(L"%s%s", label, text);
        }
    };
}

void ShowItems(const SessionOutcome& outcome)
{
    Print(L"\n  %-22s %9s   %s", L"Item", L"Size", L"Result");
    const auto items = GetObjectAs<IIndexValueCollection>(outcome.details, SessionResultKey::Items);
    // Without an item list the loop ends at once, and the heading stands alone.
    for (size_t position = 0; items && position < items->GetCount(); ++position) {
        ShowItem(GetObjectAs<IKeyValueCollection>(items, position));
    }
}

void ShowWhatTheSuiteWasTold(const standin::CStage& stage)
{
    constexpr size_t kLongestCall = 84;
    // Calls are matched by how they begin, and those that match nothing are left out. No beginning
    // here is the start of another, so a call prints at most one line; an addition should keep to
    // that.
    constexpr std::pair<const wchar_t*, const wchar_t*> kMessages[] = {
        {L"VrDvCbk.Deploy", L"deployment"},
        {L"AVBridge.On", L"component"},
        {L"FWPrep.On", L"component"},
        {L"asAide.On", L"component"},
        {L"VornDCD.On", L"component"},
        {L"Pings.Submit", L"ping"},
        {L"qxJobMgr.Schedule", L"reboot prompt"},
        {L"qxGEvt.SubmitEvent", L"global event"},
        {L"qxIPC.Send", L"signal"},
    };
    Print(L"\nThe rest of the suite was told:");
    for (const std::wstring& call : stage.Calls()) {
        for (const auto& [beginning, kind] : kMessages) {
            if (call.starts_with(beginning)) {
                // A call of 100 characters keeps its first 80 and gets the four of "...)", which
                // makes 84 again. One of exactly 84 is shown whole.
                const std::wstring shown =
                    call.size() > kLongestCall ? call.substr(0, kLongestCall - 4) + L"...)" : call;
                Print(L"  %-14s %s", kind, shown.c_str());
            }
        }
    }
}

void ShowFinalStatus(const wchar_t* label, const SessionOutcome& outcome)
{
    // This is tested first, so a skipped session shows neither its status nor its result code.
    if (outcome.skipped) {
        Print(L"%sFinal status: skipped", label);
    } else if (outcome.status == SessionStatus::Succeeded) {
        Print(L"%sFinal status: succeeded", label);
    } else {
        // Any status other than succeeded or aborted is shown as failed.
        Print(L"%sFinal status: %s with 0x%08X", label,
              outcome.status == SessionStatus::Aborted ? L"aborted" : L"failed", outcome.result);
    }
}

size_t ShowErrorReports(const std::wstring& folder)
{
    using namespace ErrorInstanceKey;
    size_t count = 0;
    for (const std::wstring& path : standin::FindReports(folder)) {
        // A report that cannot be read is neither printed nor counted, so the result may be lower
        // than the number of files found.
        if (const std::optional<standin::StoredReport> report = standin::ReadReport(path)) {
            const auto number = [&](size_t key) { return report->GetNumber(key).value_or(0); };
            // The code shown is the second of the three values that the reporting code passed
            // along. Missing numbers print as zero and missing texts as nothing, so an incomplete
            // report still gets its line.
            Print(L"Stored error report \"%s\": code 0x%08I64X at %s+0x%I64X, bucket %08I64X",
                  report->GetText(Message).value_or(L"").c_str(), number(CallerValue2),
                  report->GetText(CallerModuleName).value_or(L"").c_str(), number(CallerOffset), number(BucketId));
            ++count;
        }
    }
    return count;
}

} // namespace example
