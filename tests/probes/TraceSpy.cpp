#include "tests/probes/TraceSpy.h"

#include "foundation/system/qxRegistry.h"
#include "foundation/system/qxSynchronize.h"

#include <utility>

namespace vaq::test {
namespace {

CCriticalSection g_lock;
std::vector<TracedMessage> g_messages;

ULONG Collect(TRACEHANDLE logger, ULONG, const GUID* file, unsigned line, ...)
{
    TracedMessage message = {logger, *file, static_cast<USHORT>(line), {}};
    va_list fields;
    va_start(fields, line);
    while (const auto* data = va_arg(fields, const char*)) {
        message.bytes.append(data, va_arg(fields, size_t));
    }
    va_end(fields);

    const CScopedLock lock(g_lock);
    g_messages.push_back(std::move(message));
    return ERROR_SUCCESS;
}

} // namespace

bool TracedMessage::Contains(std::wstring_view text) const
{
    return bytes.find(reinterpret_cast<const char*>(text.data()), 0, text.size() * sizeof(wchar_t)) != bytes.npos;
}

CTraceSpy::CTraceSpy(HMODULE module) : m_hook(module, "TraceMessage", Collect)
{
    Take();
}

std::vector<TracedMessage> CTraceSpy::Take()
{
    const CScopedLock lock(g_lock);
    return std::exchange(g_messages, {});
}

CGlobalLogger::CGlobalLogger(DWORD level, DWORD flags, DWORD start)
    : m_path(L"Software\\VAQ-machine-" + std::to_wstring(GetCurrentProcessId()))
{
    CRegistry machine;
    CRegistry logger;
    CRegistry provider;
    machine.Create(HKEY_CURRENT_USER, m_path.c_str(), KEY_ALL_ACCESS);
    logger.Create(machine.GetKey(), L"SYSTEM\\CurrentControlSet\\Control\\WMI\\GlobalLogger", KEY_ALL_ACCESS);
    logger.SetDWORD(L"Start", start);
    provider.Create(logger.GetKey(), L"6B1F0C52-93D7-4E8A-A45C-27E90B7D31F6", KEY_ALL_ACCESS);
    provider.SetDWORD(L"Flags", flags);
    provider.SetDWORD(L"Level", level);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine.GetKey());
}

CGlobalLogger::~CGlobalLogger()
{
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
}

} // namespace vaq::test
