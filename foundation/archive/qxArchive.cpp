#include "foundation/archive/qxArchive.h"

#include "foundation/archive/qxArchiveRegion.h"
#include "foundation/archive/qxDummyArchive.h"
#include "foundation/base/qxExceptionInfo.h"
#include "foundation/base/qxResultMapping.h"

#include <cstring>

namespace vaq {

// `length` is looked at after the transfer, since a reader learns it there.
template <class Transfer>
bool CArchive::TransferItem(ArchiveMode mode, ArchiveTag tag, const DWORD& length, Transfer transfer)
{
    ULONGLONG start = 0;
    RETURN_UNLESS(m_mode == mode && GetPosition(&start), false);
    if (!transfer()) {
        TRACE_ERROR("An item failed", mode, tag, start);
        TRACE_UNLESS(SetPosition(start));
        return false;
    }
    m_total += sizeof(BYTE) + (GetFixedPayloadSize(tag) ? 0 : sizeof length) + length;
    return true;
}

bool CArchive::WriteHeader(ArchiveTag tag, DWORD length)
{
    const auto stored = static_cast<BYTE>(tag);
    return WriteBytes(&stored, sizeof stored) && (GetFixedPayloadSize(tag) || WriteBytes(&length, sizeof length));
}

bool CArchive::ReadHeader(ArchiveTag expected, DWORD& length)
{
    BYTE found = 0;
    if (!ReadBytes(&found, sizeof found) || found != expected) {
        TRACE_ERROR("Not the item that was expected", expected, found);
        return false;
    }
    return ReadLength(expected, length);
}

bool CArchive::ReadLength(ArchiveTag tag, DWORD& length)
{
    const std::optional<DWORD> fixed = GetFixedPayloadSize(tag);
    length = fixed.value_or(0);
    return fixed || ReadBytes(&length, sizeof length);
}

bool CArchive::WriteItem(ArchiveTag tag, const void* payload, size_t length)
{
    RETURN_UNLESS(length <= MAXDWORD, false);
    const auto count = static_cast<DWORD>(length);
    return TransferItem(ArchiveMode_Store, tag, count,
                        [&] { return WriteHeader(tag, count) && WriteBytes(payload, count); });
}

bool CArchive::ReadItem(ArchiveTag tag, void* buffer, DWORD capacity, DWORD* length)
{
    DWORD count = 0;
    const bool read = TransferItem(ArchiveMode_Load, tag, count, [&] {
        return ReadHeader(tag, count) && count <= capacity && ReadBytes(buffer, count);
    });
    if (length) {
        *length = count;
    }
    return read;
}

bool CArchive::PeekItem(ArchiveTag* tag, DWORD* length)
{
    *tag = ArchiveTag_None;
    *length = 0;
    ULONGLONG start = 0;
    RETURN_UNLESS(m_mode == ArchiveMode_Load && GetPosition(&start), false);

    BYTE found = 0;
    const bool read = ReadBytes(&found, sizeof found) && ReadLength(ArchiveTag{found}, *length);
    *tag = ArchiveTag{found};
    return SetPosition(start) && read;
}

bool CArchive::PeekLength(DWORD* length)
{
    ArchiveTag tag;
    return PeekItem(&tag, length);
}

bool CArchive::Read(bool* value)
{
    BYTE stored = 0;
    RETURN_UNLESS(ReadItem(ArchiveTag_Bool, &stored, sizeof stored), false);
    *value = stored != 0;
    return true;
}

bool CArchive::Write(const char* text)
{
    return WriteItem(ArchiveTag_StringA, text, std::strlen(text) + 1);
}

bool CArchive::Write(const wchar_t* text)
{
    return WriteItem(ArchiveTag_StringW, text, (std::wcslen(text) + 1) * sizeof(wchar_t));
}

bool CArchive::Read(void* buffer, DWORD capacity, DWORD* length)
{
    return ReadItem(ArchiveTag_Binary, buffer, capacity, length);
}

template <class Char>
bool CArchive::ReadText(ArchiveTag tag, CStringT<Char>& text)
{
    text.Empty();
    DWORD length = 0;
    RETURN_UNLESS(PeekLength(&length) && HasBytes(length), false);
    return Guard(false, [&] {
        // The odd last byte of a wide text needs room, though it gives no character.
        Char* buffer = text.GetBuffer((length + sizeof(Char) - 1) / sizeof(Char));
        const bool read = ReadItem(tag, buffer, length);
        buffer[read ? length / sizeof(Char) : 0] = Char{};
        text.ReleaseBuffer();
        return read;
    });
}

bool CArchive::Read(CStringA& text)
{
    return ReadText(ArchiveTag_StringA, text);
}

bool CArchive::Read(CStringW& text)
{
    return ReadText(ArchiveTag_StringW, text);
}

bool CArchive::Read(CMemory& block)
{
    DWORD length = 0;
    if (PeekLength(&length) && HasBytes(length) && block.AllocateNew(length) && Read(block.GetData(), length)) {
        return true;
    }
    TRACE_ERROR("No block was read", length);
    block.Free();
    return false;
}

// The length comes before the body, so the body is written twice: the first time only to count it.
bool CArchive::WriteVariant(const VARIANT& value)
{
    CDummyArchive counting;
    DWORD length = 0;
    DWORD written = 0;
    return TransferItem(ArchiveMode_Store, ArchiveTag_Variant, length, [&] {
        return counting.WriteVariantBody(value, length) && WriteHeader(ArchiveTag_Variant, length) &&
               WriteVariantBody(value, written) && written == length;
    });
}

bool CArchive::ReadVariant(VARIANT& value)
{
    DWORD length = 0;
    DWORD read = 0;
    return TransferItem(ArchiveMode_Load, ArchiveTag_Variant, length, [&] {
        return ReadHeader(ArchiveTag_Variant, length) && ReadVariantBody(value, read) && read == length;
    });
}

bool CArchive::WriteStreamItem(DWORD length, CRefPtr<IByteStream>& window)
{
    CRefPtr<CArchiveRegion> region;
    RETURN_UNLESS(WriteWindowItem(length, region), false);
    window = std::move(region);
    return true;
}

bool CArchive::WriteWindowItem(DWORD length, CRefPtr<CArchiveRegion>& window)
{
    return TransferItem(ArchiveMode_Store, ArchiveTag_Binary, length, [&] {
        return WriteHeader(ArchiveTag_Binary, length) && CreateSubStream(length, /*allowGrow=*/true, window);
    });
}

bool CArchive::ReadStreamItem(CRefPtr<IByteStream>& window)
{
    DWORD length = 0;
    CRefPtr<CArchiveRegion> region;
    const bool read = TransferItem(ArchiveMode_Load, ArchiveTag_Binary, length, [&] {
        return ReadHeader(ArchiveTag_Binary, length) && HasBytes(length) &&
               CreateSubStream(length, /*allowGrow=*/false, region);
    });
    if (read) {
        window = std::move(region);
    }
    return read;
}

// An object that changed after it was measured, from a stream that called back meanwhile, would not fill its window:
// that is a failed save, not one that leaves bytes behind which were never the object's. So is one that moved past
// some of its bytes and never came back for them. The order does not matter, as a writer that fills in a header last
// shows: once each byte was written, the archive goes on after the window, wherever the object left its position.
bool CArchive::WriteObject(ISerializable& object, DWORD length)
{
    CRefPtr<CArchiveRegion> window;
    return WriteWindowItem(length, window) && object.Save(window) && window->IsWhollyWritten();
}

bool CArchive::HasBytes(ULONGLONG count)
{
    ULONGLONG left = 0;
    return GetBytesLeft(&left) && m_claimed + count <= left;
}

bool CArchive::CreateSubStream(DWORD /*length*/, bool /*allowGrow*/, CRefPtr<CArchiveRegion>& /*window*/)
{
    TRACE_ERROR("This store has no windows");
    return false;
}

CArchive::CClaim::CClaim(CArchive& archive, DWORD count, DWORD smallestElement)
    : m_archive(archive),
      m_share(smallestElement),
      m_granted(archive.HasBytes(count * m_share)),
      m_bytes(m_granted ? count * m_share : 0)
{
    m_archive.m_claimed += m_bytes;
}

void CArchive::CClaim::ReleaseElement()
{
    m_bytes -= m_share;
    m_archive.m_claimed -= m_share;
}

} // namespace vaq
