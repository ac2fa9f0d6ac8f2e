#pragma once

#include "platform/qxString.h"

#include <optional>

namespace vaq {

// The folders that the library adds to the shell's CSIDL values.
inline constexpr DWORD COMMON_SILO_DATA = 0xF0000000;
inline constexpr DWORD LOCAL_SILO_DATA = 0xF0000001;
inline constexpr DWORD CSIDL_PROGRAM_FILESX64 = 0xF0000002;
inline constexpr DWORD CSIDL_PROGRAM_FILES_COMMONX64 = 0xF0000003;

// The value of the constant of that name, in any letter case.
std::optional<DWORD> FindKnownFolder(const wchar_t* name);

} // namespace vaq
