// Fills strings and callers' buffers without letting an exception escape: false means that memory ran out, unless
// said otherwise. A null text counts as empty, and the code page is the system's ANSI code page.
#pragma once

#include "foundation/base/qxExceptionInfo.h"

namespace vaq::StringConvert {

bool FormatV(CStringW& out, const wchar_t* format, va_list arguments);

template <class... Arguments>
bool Format(CStringW& out, const wchar_t* format, const Arguments&... arguments)
{
    return !Attempt([&] { out.Format(format, arguments...); }).HasException();
}

// The buffer protocol. `size` goes in as the buffer's bytes and comes out as the bytes needed, terminator included;
// false when they did not fit. A null buffer gives false and a size of 0.
bool CopyToBufferW(const CStringW& source, wchar_t* buffer, size_t& size);
bool CopyToBufferA(const CStringA& source, char* buffer, size_t& size);

bool ToAnsi(const wchar_t* text, CStringA& out);
bool ToWide(const char* text, CStringW& out);
bool AssignA(const char* text, CStringA& out);
bool AssignW(const wchar_t* text, CStringW& out);

// Joins with exactly one backslash.
bool AppendPath(CStringW& base, const wchar_t* part);

} // namespace vaq::StringConvert
