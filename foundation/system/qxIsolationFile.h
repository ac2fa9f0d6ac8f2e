// isolate.ini, which names the silo of an installation:
//
//     [isolation]
//     silo={01234567-89AB-CDEF-0123-456789ABCDEF}
//     reghive=Software\Quorvane\Isolation
//     Native64=1
//
// It is narrow text, or UTF-16 behind a byte order mark. Installed files rely on the reader's quirks: lines end with
// CR LF only, the section never ends, and section and keys are matched by their beginnings.
#pragma once

#include "platform/qxWindows.h"

namespace vaq {

// Leaves the key's value in the buffer, cut to fit, and answers its length. A missing or empty value gives the default.
// Throws when memory runs out.
DWORD ReadIsolationValue(const wchar_t* key, const wchar_t* defaultValue, wchar_t* buffer, DWORD bufferSize,
                         const wchar_t* file);

} // namespace vaq
