#pragma once

#include "foundation/base/qxResultMapping.h"
#include "sdk/qxComponent.h"

namespace vaq {

inline constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

// For the results of sibling components. Unlike LibResultToHResult, it folds every failure it lacks into E_UNEXPECTED.
HRESULT ComponentResultToHResult(LibResult result);

// The manager of the DLLs that stay loaded while they are in use. Adds no reference; null when it could not be made.
IModuleLifetimeMgr* GetModuleLifetimeManager();

// True unless the feature service says otherwise.
bool IsRebootHandlingEnabled();

// A flag in a volatile key: the next restart of the machine clears it.
bool IsAwaitingReboot();
bool SetAwaitingReboot();

HRESULT QueryServiceFlag(bool* flag);

} // namespace vaq
