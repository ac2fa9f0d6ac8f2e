// The first byte of every item in an archive. See docs/archive-format.md.
#pragma once

#include "platform/qxWindows.h"

#include <optional>

namespace vaq {

enum ArchiveTag : DWORD
{
    ArchiveTag_None,
    ArchiveTag_Byte,
    ArchiveTag_Word,
    ArchiveTag_DWord,
    ArchiveTag_ULongLong,
    ArchiveTag_Double,
    ArchiveTag_Long,
    ArchiveTag_StringA,
    ArchiveTag_StringW,
    ArchiveTag_Binary,
    ArchiveTag_Bool,
    ArchiveTag_Variant,
    ArchiveTag_Char,
    ArchiveTag_Short,
    ArchiveTag_LongLong,
    ArchiveTag_Guid,
    ArchiveTag_SystemTime,
};

// None for a tag whose items carry a length field.
constexpr std::optional<DWORD> GetFixedPayloadSize(ArchiveTag tag)
{
    switch (tag) {
    case ArchiveTag_Bool:
    case ArchiveTag_Char:
    case ArchiveTag_Byte:
        return 1;
    case ArchiveTag_Short:
    case ArchiveTag_Word:
        return 2;
    case ArchiveTag_Long:
    case ArchiveTag_DWord:
        return 4;
    case ArchiveTag_LongLong:
    case ArchiveTag_ULongLong:
    case ArchiveTag_Double:
        return 8;
    case ArchiveTag_Guid:
    case ArchiveTag_SystemTime:
        return 16;
    default:
        return std::nullopt;
    }
}

// The tag of a type that is stored as it lies in memory.
// clang-format off
template <class T> inline constexpr ArchiveTag kTagOf = ArchiveTag_None;
template <> inline constexpr ArchiveTag kTagOf<bool> = ArchiveTag_Bool;
template <> inline constexpr ArchiveTag kTagOf<signed char> = ArchiveTag_Char;
template <> inline constexpr ArchiveTag kTagOf<BYTE> = ArchiveTag_Byte;
template <> inline constexpr ArchiveTag kTagOf<SHORT> = ArchiveTag_Short;
template <> inline constexpr ArchiveTag kTagOf<WORD> = ArchiveTag_Word;
template <> inline constexpr ArchiveTag kTagOf<LONG> = ArchiveTag_Long;
template <> inline constexpr ArchiveTag kTagOf<DWORD> = ArchiveTag_DWord;
template <> inline constexpr ArchiveTag kTagOf<LONGLONG> = ArchiveTag_LongLong;
template <> inline constexpr ArchiveTag kTagOf<ULONGLONG> = ArchiveTag_ULongLong;
template <> inline constexpr ArchiveTag kTagOf<double> = ArchiveTag_Double;
template <> inline constexpr ArchiveTag kTagOf<GUID> = ArchiveTag_Guid;
template <> inline constexpr ArchiveTag kTagOf<SYSTEMTIME> = ArchiveTag_SystemTime;
// clang-format on

template <class T>
concept FixedPayload = kTagOf<T> != ArchiveTag_None;

} // namespace vaq
