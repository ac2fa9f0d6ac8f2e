#pragma once

#include "platform/qxWindows.h"

namespace vaq {

// The CRC-32 of IEEE 802.3. To go on over further bytes, pass the result so far as `crc`.
DWORD Crc32(const void* data, size_t length, DWORD crc = 0);

} // namespace vaq
