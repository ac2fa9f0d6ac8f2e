// What a report's store keeps in its record file, as it lies there. See docs/error-store-format.md.
#pragma once

#include "errorclient/qxDataStoreFormat.h"
#include "foundation/archive/qxKelMemoryStreamImpl.h"

#include <span>

namespace vaq {

inline constexpr DWORD kErrorStoreVersion = 2;
inline constexpr HRESULT kStoreCorrupt = __HRESULT_FROM_WIN32(ERROR_FILE_CORRUPT);

struct ErrorStoreHeader
{
    ULONGLONG InstanceRecord = 0; // 0 for none.
    ULONGLONG Reserved1 = 0;
    ULONGLONG ExtraDataRecord = 0;
    DWORD Version = 0;
    DWORD Scrambled = 0; // Only informs: each record says for itself whether it is.
    DWORD Reserved2 = 0;
    DWORD HeaderCrc = 0;
};

enum ErrorRecordKind : DWORD
{
    ErrorRecordKind_Instance = 1,
    ErrorRecordKind_ExtraData = 2,
    ErrorRecordKind_Attachment = 4,
};

struct ErrorRecordHeader
{
    static constexpr DWORD kScrambled = 1;

    DWORD Version;
    DWORD Flags;
    ErrorRecordKind Kind;
    DWORD Part1Offset;
    DWORD Part1Size;
    DWORD Part2Offset;
    DWORD Part2Size;
    DWORD Part1Crc;
    DWORD Part2Crc;
    DWORD HeaderCrc;
};

inline constexpr DWORD kErrorRecordHeaderSize = sizeof(ErrorRecordHeader);
static_assert(sizeof(ErrorStoreHeader) == kUserHeaderSize && kErrorRecordHeaderSize == 40);

// In both headers the checksum comes last, and covers what is before it.
template <class Header>
DWORD GetHeaderCrc(const Header& header)
{
    return Crc32(&header, offsetof(Header, HeaderCrc));
}

constexpr bool IsKnownStoreVersion(DWORD version)
{
    return version == 1 || version == kErrorStoreVersion;
}

// Scrambles, and unscrambles, bytes that begin a part or lie a multiple of 32 bytes into it.
void ScrambleBuffer(std::span<BYTE> bytes);

HRESULT BuildRecordHeader(ErrorRecordKind kind, DWORD part1Size, DWORD part1Crc, DWORD part2Size, DWORD part2Crc,
                          ErrorRecordHeader& header);
HRESULT ValidateRecordHeader(const ErrorRecordHeader& header);

// The data of one record in memory.
class CErrorRecord
{
public:
    // A record whose only part is the saved object.
    HRESULT BuildObjectRecord(ErrorRecordKind kind, IBase* object);

    // An attachment's record, up to where the file's bytes begin.
    HRESULT BuildAttachmentStart(IBase* info, ULONGLONG fileSize);

    // To read a record: Allocate, fill GetBytes, Unpack. Then the parts are in the clear, and lie within the record.
    HRESULT Allocate(DWORD size);
    HRESULT Unpack();
    HRESULT LoadPart1(IBase* object);
    HRESULT LoadPart2(IBase* object);
    std::span<BYTE> GetPart2() const { return GetBytes().subspan(m_header.Part2Offset, m_header.Part2Size); }

    const ErrorRecordHeader& GetHeader() const { return m_header; }
    std::span<BYTE> GetBytes() const { return {m_spStream->GetBuffer().GetData(), m_spStream->GetBuffer().GetSize()}; }

private:
    std::span<BYTE> GetPart1() const { return GetBytes().subspan(m_header.Part1Offset, m_header.Part1Size); }
    HRESULT SavePart(IBase* object, DWORD& size, DWORD& crc);
    HRESULT LoadPart(std::span<const BYTE> part, DWORD crc, IBase* object);

    ErrorRecordHeader m_header = {};
    CRefPtr<CMemoryStreamImpl> m_spStream;
};

} // namespace vaq
