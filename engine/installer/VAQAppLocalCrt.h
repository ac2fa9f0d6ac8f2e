#pragma once

#include "platform/qxWindows.h"

namespace vaq {

// The suite's libraries need the universal C runtime, which systems before Windows 8 lack: there this loads the
// installation's own copy. It is tried once, and its result holds for the life of the module.
HRESULT EnsureAppLocalCrt();

} // namespace vaq
