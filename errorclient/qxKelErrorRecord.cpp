#include "errorclient/qxKelErrorRecord.h"

#include "foundation/base/qxResultMapping.h"

#include <cstring>

namespace vaq {
namespace {

// Part of the file format. It keeps a report from being read at a glance, and no more than that.
constexpr BYTE ScrambleKey[32] = {
    0xCD, 0x23, 0x3E, 0x6C, 0x00, 0x5C, 0x0F, 0x02, 0xA0, 0x7D, 0xE0, 0x9B, 0xD2, 0xF5, 0x77, 0x4F,
    0x9C, 0x78, 0xD9, 0x5E, 0xD5, 0x2A, 0x6B, 0x3D, 0xD0, 0xFC, 0x52, 0xE0, 0x68, 0x93, 0x81, 0xF9,
};

constexpr HRESULT kTooLarge = __HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
constexpr DWORD kMaxPartsSize = MAXDWORD - kErrorRecordHeaderSize;

bool IsKnownKind(ErrorRecordKind kind)
{
    return kind >= ErrorRecordKind_Instance && kind <= ErrorRecordKind_Attachment;
}

} // namespace

void ScrambleBuffer(std::span<BYTE> bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] ^= ScrambleKey[i % sizeof ScrambleKey];
    }
}

HRESULT BuildRecordHeader(ErrorRecordKind kind, DWORD part1Size, DWORD part1Crc, DWORD part2Size, DWORD part2Crc,
                          ErrorRecordHeader& header)
{
    RETURN_UNLESS(part2Size != 0 && IsKnownKind(kind), E_INVALIDARG);
    header = {
        .Version = kErrorStoreVersion,
        .Flags = ErrorRecordHeader::kScrambled,
        .Kind = kind,
        .Part1Offset = part1Size != 0 ? kErrorRecordHeaderSize : 0,
        .Part1Size = part1Size,
        .Part2Offset = kErrorRecordHeaderSize + part1Size,
        .Part2Size = part2Size,
        .Part1Crc = part1Size != 0 ? part1Crc : 0,
        .Part2Crc = part2Crc,
        .HeaderCrc = 0,
    };
    header.HeaderCrc = GetHeaderCrc(header);
    return S_OK;
}

HRESULT ValidateRecordHeader(const ErrorRecordHeader& header)
{
    RETURN_UNLESS(IsKnownStoreVersion(header.Version), E_FAIL);
    RETURN_UNLESS(IsKnownKind(header.Kind) && header.HeaderCrc == GetHeaderCrc(header), kStoreCorrupt);
    return S_OK;
}

HRESULT CErrorRecord::BuildObjectRecord(ErrorRecordKind kind, IBase* object)
{
    DWORD size = 0;
    DWORD crc = 0;
    RETURN_IF_FAILED(SavePart(object, size, crc));
    RETURN_IF_FAILED(BuildRecordHeader(kind, 0, 0, size, crc, m_header));
    std::memcpy(GetBytes().data(), &m_header, sizeof m_header);
    return S_OK;
}

HRESULT CErrorRecord::BuildAttachmentStart(IBase* info, ULONGLONG fileSize)
{
    DWORD size = 0;
    DWORD crc = 0;
    RETURN_IF_FAILED(SavePart(info, size, crc));
    RETURN_UNLESS(fileSize <= kMaxPartsSize - size, kTooLarge);
    RETURN_IF_FAILED(
        BuildRecordHeader(ErrorRecordKind_Attachment, size, crc, static_cast<DWORD>(fileSize), 0, m_header));
    std::memcpy(GetBytes().data(), &m_header, sizeof m_header);
    return S_OK;
}

HRESULT CErrorRecord::Allocate(DWORD size)
{
    RETURN_UNLESS(size >= kErrorRecordHeaderSize, kStoreCorrupt);
    m_spStream = CMemoryStreamImpl::Create();
    RETURN_UNLESS(m_spStream && m_spStream->SetSize(size), E_OUTOFMEMORY);
    return S_OK;
}

HRESULT CErrorRecord::Unpack()
{
    std::memcpy(&m_header, GetBytes().data(), sizeof m_header);
    RETURN_IF_FAILED(ValidateRecordHeader(m_header));
    RETURN_UNLESS(ULONGLONG{m_header.Part1Offset} + m_header.Part1Size <= GetBytes().size(), kStoreCorrupt);
    RETURN_UNLESS(ULONGLONG{m_header.Part2Offset} + m_header.Part2Size <= GetBytes().size(), kStoreCorrupt);
    if ((m_header.Flags & ErrorRecordHeader::kScrambled) != 0) {
        ScrambleBuffer(GetPart1());
        ScrambleBuffer(GetPart2());
    }
    return S_OK;
}

HRESULT CErrorRecord::LoadPart1(IBase* object)
{
    return LoadPart(GetPart1(), m_header.Part1Crc, object);
}

HRESULT CErrorRecord::LoadPart2(IBase* object)
{
    return LoadPart(GetPart2(), m_header.Part2Crc, object);
}

// Leaves room for the header, and the scrambled part behind it.
HRESULT CErrorRecord::SavePart(IBase* object, DWORD& size, DWORD& crc)
{
    RETURN_UNLESS(object, E_INVALIDARG);
    const auto serializable = Query<ISerializable>(object);
    RETURN_UNLESS(serializable, E_NOINTERFACE);
    ULONGLONG savedSize = 0;
    RETURN_UNLESS(serializable->GetSize(&savedSize), E_FAIL);
    RETURN_UNLESS(savedSize <= kMaxPartsSize, kTooLarge);
    size = static_cast<DWORD>(savedSize);

    ULONGLONG end = 0;
    RETURN_IF_FAILED(Allocate(kErrorRecordHeaderSize + size));
    RETURN_UNLESS(m_spStream->SetPosition(kErrorRecordHeaderSize) && serializable->Save(m_spStream), E_FAIL);
    RETURN_UNLESS(m_spStream->GetPosition(&end) && end == kErrorRecordHeaderSize + size, E_UNEXPECTED);

    const std::span part = GetBytes().subspan(kErrorRecordHeaderSize, size);
    crc = Crc32(part.data(), part.size());
    ScrambleBuffer(part);
    return S_OK;
}

HRESULT CErrorRecord::LoadPart(std::span<const BYTE> part, DWORD crc, IBase* object)
{
    RETURN_UNLESS(Crc32(part.data(), part.size()) == crc, kStoreCorrupt);
    const auto serializable = Query<ISerializable>(object);
    RETURN_UNLESS(serializable && m_spStream->SetPosition(part.data() - GetBytes().data()), E_FAIL);
    RETURN_UNLESS(serializable->Load(m_spStream), E_FAIL);
    return S_OK;
}

} // namespace vaq
