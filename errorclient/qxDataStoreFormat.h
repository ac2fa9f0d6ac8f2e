// The headers of a record file, as they lie in it. See docs/error-store-format.md.
#pragma once

#include "foundation/base/qxCrc32.h"

namespace vaq {

struct DataStoreFileHeader
{
    static constexpr DWORD kMagic = 0xE784E891;
    static constexpr DWORD kVersion = 1;

    DWORD Magic = 0;
    DWORD Version = 0;
    ULONGLONG CleanSize = 0; // 0 while a writer has the file open.
    DWORD UserHeaderSize = 0;
    DWORD UserHeaderCrc = 0; // 0 for none.
    DWORD HeaderCrc = 0;
    DWORD Reserved = 0;
};

// One that is all zero stands for no record.
struct DataStoreRecordHeader
{
    static constexpr DWORD kMagic = 0xE4356F7C;
    static constexpr DWORD kVersion = 1;

    bool Exists() const { return Offset != 0; }
    bool IsFree() const { return Exists() && Used == 0; }
    DWORD GetSlack() const { return Capacity - Used; }
    ULONGLONG GetDataOffset() const { return Offset + sizeof *this; }
    ULONGLONG GetEnd() const { return GetDataOffset() + Capacity; }

    DWORD Magic = 0;
    DWORD Version = 0;
    ULONGLONG Offset = 0;
    ULONGLONG PrevOffset = 0; // 0 in the first record.
    DWORD Capacity = 0;
    DWORD Used = 0;
    DWORD DataCrc = 0;
    DWORD HeaderCrc = 0;
};

inline constexpr DWORD kUserHeaderOffset = sizeof(DataStoreFileHeader);
inline constexpr DWORD kUserHeaderSize = 40;
inline constexpr DWORD kRecordHeaderSize = sizeof(DataStoreRecordHeader);
static_assert(kUserHeaderOffset == 32 && kRecordHeaderSize == 40);

// Either header as it is written: with its magic number, its version and its checksum.
template <class Header>
Header Sealed(Header header)
{
    header.Magic = Header::kMagic;
    header.Version = Header::kVersion;
    header.HeaderCrc = 0;
    header.HeaderCrc = Crc32(&header, sizeof header);
    return header;
}

template <class Header>
bool IsSealed(const Header& header)
{
    return header.Magic == Header::kMagic && header.Version == Header::kVersion &&
           header.HeaderCrc == Sealed(header).HeaderCrc;
}

} // namespace vaq
