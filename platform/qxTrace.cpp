#include "platform/qxTrace.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <utility>

namespace vaq::Trace {
namespace {

constexpr ULONG kEnableFlag = 1;
constexpr TRACEHANDLE kGlobalLogger = 1;
constexpr wchar_t kGlobalLoggerKey[] = L"SYSTEM\\CurrentControlSet\\Control\\WMI\\GlobalLogger";
constexpr wchar_t kProviderKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\WMI\\GlobalLogger\\6B1F0C52-93D7-4E8A-A45C-27E90B7D31F6";

TRACEHANDLE g_registration;
std::atomic<TRACEHANDLE> g_logger;

ULONG WINAPI OnControl(WMIDPREQUESTCODE request, void*, ULONG* size, void* header)
{
    *size = 0;
    if (request == WMI_ENABLE_EVENTS) {
        const TRACEHANDLE logger = GetTraceLoggerHandle(header);
        Enable(logger, GetTraceEnableLevel(logger), GetTraceEnableFlags(logger));
    } else if (request == WMI_DISABLE_EVENTS) {
        Enable(0, 0, 0);
    } else {
        return ERROR_INVALID_PARAMETER;
    }
    return ERROR_SUCCESS;
}

DWORD ReadNumber(const wchar_t* key, const wchar_t* name)
{
    DWORD value = 0;
    DWORD size = sizeof value;
    const LSTATUS status = RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_DWORD, nullptr, &value, &size);
    return status == ERROR_SUCCESS ? value : 0;
}

// The global logger starts with the system and enables nobody: each provider looks up what is wanted of it.
void FollowGlobalLogger()
{
    if (ReadNumber(kGlobalLoggerKey, L"Start") == 0) {
        return;
    }
    if (const DWORD flags = ReadNumber(kProviderKey, L"Flags")) {
        Enable(kGlobalLogger, static_cast<UCHAR>(ReadNumber(kProviderKey, L"Level")), flags);
    }
}

} // namespace

void Register()
{
    TRACE_GUID_REGISTRATION eventClass = {&ControlGuid, nullptr};
    if (RegisterTraceGuidsW(OnControl, nullptr, &ControlGuid, 1, &eventClass, nullptr, nullptr, &g_registration) !=
        ERROR_SUCCESS) {
        g_registration = 0;
    }
    FollowGlobalLogger();
}

void Unregister()
{
    if (g_registration != 0) {
        UnregisterTraceGuids(std::exchange(g_registration, 0));
    }
    Enable(0, 0, 0);
}

void Enable(TRACEHANDLE logger, UCHAR level, ULONG flags)
{
    g_logger = logger;
    g_enabledLevel = (flags & kEnableFlag) != 0 ? level : 0;
}

Field EncodeText(const wchar_t* text)
{
    const wchar_t* sent = !text ? L"NULL" : *text == L'\0' ? L"<NULL>" : text;
    return {sent, (std::wcslen(sent) + 1) * sizeof(wchar_t)};
}

Field EncodeText(const char* text)
{
    const char* sent = text ? text : "NULL";
    return {sent, std::strlen(sent) + 1};
}

void SendFields(const GUID& file, USHORT line, std::initializer_list<Field> fields)
{
    constexpr ULONG kOptions =
        TRACE_MESSAGE_SEQUENCE | TRACE_MESSAGE_GUID | TRACE_MESSAGE_TIMESTAMP | TRACE_MESSAGE_SYSTEMINFO;

    // The list ends at the first null pointer, so one call serves any number of fields.
    Field f[kMaxFields] = {};
    std::ranges::copy(fields, f);
    const DWORD lastError = GetLastError();
    TraceMessage(g_logger, kOptions, &file, line, f[0].data, f[0].size, f[1].data, f[1].size, f[2].data, f[2].size,
                 f[3].data, f[3].size, f[4].data, f[4].size, f[5].data, f[5].size, nullptr, size_t{0});
    SetLastError(lastError);
}

} // namespace vaq::Trace
