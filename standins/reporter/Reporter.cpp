// Stands in for the suite's reporter program: it prints the report that the real one would send.
//
//     Reporter /file <store file> [/tempfile]
#include "standins/reporter/ReportReader.h"
#include "standins/stage/Installation.h"

#include <cstdio>

namespace vaq::standin {
namespace {

enum ExitCode
{
    ExitCode_Printed,
    ExitCode_Unreadable,
    ExitCode_Usage,
};

#define KEY(name) {ErrorInstanceKey::name, L"" #name}

// clang-format off
constexpr std::pair<size_t, const wchar_t*> kKeys[] = {
    KEY(Message), KEY(CallerValue1), KEY(CallerValue2), KEY(CallerValue3), KEY(CallerTag), KEY(SampleRate),
    KEY(ReportTime), KEY(InstanceId), KEY(BucketId), KEY(StackHash), KEY(ProductName), KEY(ProductVersion),
    KEY(SessionId), KEY(ProcessId), KEY(ThreadId),
    KEY(HostName), KEY(HostPath), KEY(HostVersion), KEY(HostLinkTime), KEY(IsVendorHost),
    KEY(CallerModuleName), KEY(CallerModulePath), KEY(CallerModuleVersion), KEY(CallerModuleLinkTime),
    KEY(CallerModulePdbGuid), KEY(CallerOffset),
    KEY(VendorModuleName), KEY(VendorModulePath), KEY(VendorModuleVersion), KEY(VendorModuleLinkTime),
    KEY(VendorModulePdbGuid), KEY(VendorModuleOffset),
};
// clang-format on

CStringW Describe(const StoredReport& report, size_t key)
{
    IKeyValueCollection& instance = *report.instance;
    const ValueType type = instance.GetType(key);
    if (bool flag = false; type == ValueType_Bool && instance.GetBool(key, &flag)) {
        return flag ? L"yes" : L"no";
    }
    if (GUID guid; type == ValueType_Guid && instance.GetGuid(key, &guid)) {
        return TextOf(guid).c_str();
    }
    if (SYSTEMTIME time; type == ValueType_SystemTime && instance.GetSystemTime(key, &time)) {
        return FormatString(L"%04u-%02u-%02u %02u:%02u:%02u UTC", time.wYear, time.wMonth, time.wDay, time.wHour,
                            time.wMinute, time.wSecond);
    }
    if (const std::optional<ULONGLONG> number = report.GetNumber(key)) {
        return FormatString(L"0x%08I64X", *number);
    }
    return report.GetText(key).value_or(L"?").c_str();
}

void PrintLine(const std::wstring& name, const wchar_t* value)
{
    std::puts(CStringA::Convert(FormatString(L"%s: %s", name.c_str(), value), CP_UTF8));
}

void Print(const StoredReport& report)
{
    for (const auto& [key, name] : kKeys) {
        if (report.instance->Exists(key)) {
            PrintLine(name, Describe(report, key));
        }
    }
    for (const auto& [name, value] : report.extraData) {
        PrintLine(L"Extra " + name, value.c_str());
    }
    for (const auto& [name, description, bytes] : report.attachments) {
        PrintLine(L"Attachment " + name, FormatString(L"%I64u bytes, %s", bytes.size(), description.c_str()));
    }
}

// A temporary file is the reporter's to remove.
ExitCode Run(const std::vector<std::wstring>& arguments)
{
    const bool isTemporary = arguments.size() == 3 && arguments[2] == L"/tempfile";
    if ((arguments.size() != 2 && !isTemporary) || arguments[0] != L"/file") {
        std::fputs("Usage: Reporter /file <store file> [/tempfile]\n", stderr);
        return ExitCode_Usage;
    }
    const std::optional<StoredReport> report = ReadReport(arguments[1]);
    if (!report) {
        std::fputs("The file holds no readable report\n", stderr);
        return ExitCode_Unreadable;
    }
    Print(*report);
    if (isTemporary) {
        DeleteFileW(arguments[1].c_str());
    }
    return ExitCode_Printed;
}

} // namespace
} // namespace vaq::standin

int wmain(int argc, wchar_t** argv)
{
    std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ); // A console is otherwise written to one character at a time.
    return vaq::standin::Run({argv + 1, argv + argc});
}
