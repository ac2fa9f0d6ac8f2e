/*
 * Computes a CRC-32 one byte at a time, low bit first, from a table that is built at compile time.
 */
#include "foundation/base/qxCrc32.h"

#include <array>
#include <span>

namespace vaq {
namespace {

constexpr DWORD kPolynomial = 0xEDB88320;

constexpr auto Crc32Table = [] {
    std::array<DWORD, 256> table = {};
    for (DWORD byte = 0; byte < table.size(); ++byte) {
        DWORD remainder = byte;
        for (int bit = 0; bit < 8; ++bit) {
            // 0x80 reaches 1 after seven shifts, and the eighth leaves the polynomial, so entry
            // 128 is 0xEDB88320.
            remainder = (remainder >> 1) ^ ((remainder & 1) != 0 ? kPolynomial : 0);
        }
        table[byte] = remainder;
    }
    return table;
}();

} // namespace

DWORD Crc32(const void* data, size_t length, DWORD crc)
{
    // Undoes the closing inversion of the call before, so that a checksum can go on; a fresh 0
    // starts as all ones.
    crc = ~crc;
    for (const BYTE byte : std::span(static_cast<const BYTE*>(data), length)) {
        crc = (crc >> 8) ^ Crc32Table[(crc ^ byte) & 0xFF];
    }
    return ~crc;
}

} // namespace vaq
