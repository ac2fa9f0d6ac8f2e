#include "foundation/system/qxOsVersion.h"

#include "foundation/base/qxResultMapping.h"
#include "foundation/system/qxDynamicLibrary.h"

#include <utility>

namespace vaq {
namespace {

// No lock: two first callers would write the same values.
OSVERSIONINFOEXW g_osVersion;
std::atomic<bool> g_osVersionKnown;

[[maybe_unused]] const bool g_askedAtLoad = InitOsVersion();

} // namespace

bool InitOsVersion()
{
    if (!g_osVersionKnown) {
        using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOEXW*);
        const auto getVersion = FindExport<RtlGetVersionFunction>(GetModuleHandleW(L"ntdll"), "RtlGetVersion");
        g_osVersion.dwOSVersionInfoSize = sizeof g_osVersion;
        RETURN_UNLESS(getVersion && getVersion(&g_osVersion) == 0, false);
        g_osVersionKnown = true;
    }
    return true;
}

const OSVERSIONINFOEXW* GetOsVersion()
{
    InitOsVersion();
    return &g_osVersion;
}

bool IsWindowsVersionOrLater(DWORD major, DWORD minor)
{
    const OSVERSIONINFOEXW* version = GetOsVersion();
    return std::pair(version->dwMajorVersion, version->dwMinorVersion) >= std::pair(major, minor);
}

bool IsWindowsXp()
{
    return IsWindowsVersionOrLater(5, 1) && !IsWindowsVersionOrLater(5, 2);
}

} // namespace vaq
