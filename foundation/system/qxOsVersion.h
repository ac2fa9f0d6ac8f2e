#pragma once

#include "platform/qxWindows.h"

namespace vaq {

// The real version, whatever the host's manifest claims. It is asked once, when the module loads; a failure is tried
// again by the next call and leaves zeros meanwhile.
bool InitOsVersion();
const OSVERSIONINFOEXW* GetOsVersion();

bool IsWindowsVersionOrLater(DWORD major, DWORD minor);
bool IsWindowsXp(); // Exactly 5.1.

} // namespace vaq
