// The result codes of the component model. They are laid out like HRESULTs, so FAILED and SUCCEEDED apply, but their
// values are their own: success is not 0.
#pragma once

#include "platform/qxWindows.h"

namespace vaq {

using LibResult = LONG;

inline constexpr LibResult LIB_S_OK = 0x00010000;
inline constexpr LibResult LIB_S_FALSE = 0x00010001;

inline constexpr LibResult LIB_E_NOINTERFACE = 0x80010200;
inline constexpr LibResult LIB_E_OUTOFMEMORY = 0x80010201;
inline constexpr LibResult LIB_E_NOTIMPL = 0x80010202;
inline constexpr LibResult LIB_E_INVALIDARG = 0x80010203;
inline constexpr LibResult LIB_E_ACCESSDENIED = 0x80010204;
inline constexpr LibResult LIB_E_PATH_NOT_FOUND = 0x80010300;
inline constexpr LibResult LIB_E_PROC_NOT_FOUND = 0x80010302;
inline constexpr LibResult LIB_E_BAD_FORMAT = 0x80010303;
inline constexpr LibResult LIB_E_FAIL = 0x8001FFFF;

// The settings store's.
inline constexpr LibResult LIB_E_NOT_FOUND = 0x80000100;
inline constexpr LibResult LIB_E_INSUFFICIENT_BUFFER = 0x80000200;

} // namespace vaq
