#include "foundation/archive/qxKelStreamArchive.h"

#include "foundation/archive/qxArchiveRegion.h"
#include "foundation/archive/qxStreamTransfer.h"
#include "foundation/base/qxResultMapping.h"

namespace vaq {

class CStreamArchive::CRegion final : public CArchiveRegion
{
public:
    CRegion(IByteStream* stream, bool mayCallBack, ULONGLONG base, ULONGLONG size)
        : CArchiveRegion(size), m_spStream(stream), m_mayCallBack(mayCallBack), m_base(base)
    {
    }

private:
    bool ReadAt(ULONGLONG position, void* buffer, ULONGLONG count) override
    {
        return CStreamTransfer(*m_spStream, m_mayCallBack).At(m_base + position, [&] {
            return m_spStream->Read(buffer, count);
        });
    }

    bool WriteAt(ULONGLONG position, const void* data, ULONGLONG count) override
    {
        return CStreamTransfer(*m_spStream, m_mayCallBack).At(m_base + position, [&] {
            return m_spStream->Write(data, count);
        });
    }

    const CRefPtr<IByteStream> m_spStream;
    const bool m_mayCallBack;
    const ULONGLONG m_base;
};

CStreamArchive::~CStreamArchive()
{
    if (m_spStream) {
        TRACE_UNLESS(CStreamTransfer(*m_spStream, m_mayCallBack).LeaveAt(m_highWaterMark));
    }
}

// The question of what the stream is goes to a host's stream too, which may move it from inside: so the position is
// asked for last, and the archive begins where the stream's own word puts it.
bool CStreamArchive::Attach(IByteStream* stream)
{
    RETURN_UNLESS(stream, false);
    const bool mayCallBack = CStreamTransfer::MayCallBack(*stream);
    ULONGLONG position = 0;
    RETURN_UNLESS(stream->GetPosition(&position), false);
    m_spStream = stream;
    m_mayCallBack = mayCallBack;
    m_position = m_highWaterMark = position;
    return true;
}

// A stream that is too short grows by the whole length of the window, not only by what is missing.
bool CStreamArchive::CreateSubStream(DWORD length, bool allowGrow, CRefPtr<CArchiveRegion>& window)
{
    ULONGLONG size = 0;
    RETURN_UNLESS(m_spStream && m_spStream->GetSize(&size), false);
    if (m_position + length > size) {
        RETURN_UNLESS(allowGrow && m_spStream->SetSize(size + length), false);
    }
    window = NewObject<CRegion>(m_spStream, m_mayCallBack, m_position, length);
    RETURN_UNLESS(window, false);
    MoveTo(m_position + length);
    return true;
}

bool CStreamArchive::ReadBytes(void* buffer, DWORD count)
{
    return TransferBytes(count, [&] { return m_spStream->Read(buffer, count); });
}

bool CStreamArchive::WriteBytes(const void* data, DWORD count)
{
    return TransferBytes(count, [&] { return m_spStream->Write(data, count); });
}

template <class Transfer>
bool CStreamArchive::TransferBytes(DWORD count, Transfer transfer)
{
    const ULONGLONG position = m_position;
    RETURN_UNLESS(m_spStream && CStreamTransfer(*m_spStream, m_mayCallBack).At(position, transfer), false);
    MoveTo(position + count);
    return true;
}

bool CStreamArchive::GetPosition(ULONGLONG* position)
{
    RETURN_UNLESS(m_spStream, false);
    *position = m_position;
    return true;
}

bool CStreamArchive::SetPosition(ULONGLONG position)
{
    ULONGLONG size = 0;
    RETURN_UNLESS(m_spStream, false);
    RETURN_UNLESS(position == m_position || (m_spStream->GetSize(&size) && position <= size), false);
    MoveTo(position);
    return true;
}

bool CStreamArchive::GetBytesLeft(ULONGLONG* count)
{
    ULONGLONG size = 0;
    RETURN_UNLESS(m_spStream && m_spStream->GetSize(&size) && m_position <= size, false);
    *count = size - m_position;
    return true;
}

void CStreamArchive::MoveTo(ULONGLONG position)
{
    m_position = position;
    m_highWaterMark = std::max(m_highWaterMark, position);
}

} // namespace vaq
