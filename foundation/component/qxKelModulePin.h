#pragma once

#include "foundation/system/qxDynamicLibrary.h"
#include "sdk/qxResults.h"

namespace vaq {

// Gives `pin` a reference to the module that holds the address, unless that is one which outlasts us anyway.
// LIB_E_INVALIDARG when the address lies in no module.
LibResult PinModuleOf(const void* address, CDynamicLibrary& pin);

} // namespace vaq
