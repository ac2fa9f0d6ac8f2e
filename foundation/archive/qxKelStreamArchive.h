#pragma once

#include "foundation/archive/qxArchive.h"

namespace vaq {

// The store over a byte stream. It keeps a position of its own, so windows and others may move the stream between its
// calls; from inside them, it refuses to (see CStreamTransfer). On destruction it leaves the stream at the furthest
// position that it has reached.
class CStreamArchive final : public CArchive
{
public:
    explicit CStreamArchive(ArchiveMode mode) : CArchive(mode) {}
    ~CStreamArchive() override;

    // Holds the stream, and starts where it stands.
    bool Attach(IByteStream* stream);
    void Detach() { m_spStream.Reset(); }

    bool CreateSubStream(DWORD length, bool allowGrow, CRefPtr<CArchiveRegion>& window) override;
    bool ReadBytes(void* buffer, DWORD count) override;
    bool WriteBytes(const void* data, DWORD count) override;
    bool GetPosition(ULONGLONG* position) override;
    bool SetPosition(ULONGLONG position) override;
    bool GetBytesLeft(ULONGLONG* count) override;

private:
    class CRegion;

    // The bytes go through the stream at the store's position, which moves past them once they have.
    template <class Transfer>
    bool TransferBytes(DWORD count, Transfer transfer);
    void MoveTo(ULONGLONG position);

    CRefPtr<IByteStream> m_spStream;
    bool m_mayCallBack = true; // Of m_spStream: see CStreamTransfer.
    ULONGLONG m_position = 0;
    ULONGLONG m_highWaterMark = 0;
};

} // namespace vaq
