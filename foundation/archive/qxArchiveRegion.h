#pragma once

#include "foundation/base/qxObjectBase.h"
#include "sdk/qxPersistence.h"

namespace vaq {

// A window: a stream of fixed size over some bytes of an archive's store, in which an embedded object saves or loads
// itself. A transfer that would pass its end fails before a byte moves. It has no lock.
class CArchiveRegion : public CObject<IByteStream>
{
public:
    // Whether writes have reached the end, wherever the position was left after them. A move alone writes nothing.
    bool IsWrittenToEnd() const { return m_writtenEnd == m_size; }

    bool GetSize(ULONGLONG* size) final;
    bool SetSize(ULONGLONG size) final; // Always refused.
    bool GetPosition(ULONGLONG* position) final;
    bool SetPosition(ULONGLONG position) final;
    bool Write(const void* data, ULONGLONG count) final;
    bool Read(void* buffer, ULONGLONG count) final;

protected:
    explicit CArchiveRegion(ULONGLONG size) : m_size(size) {}

private:
    // The bytes are known to lie within the window.
    virtual bool ReadAt(ULONGLONG position, void* buffer, ULONGLONG count) = 0;
    virtual bool WriteAt(ULONGLONG position, const void* data, ULONGLONG count) = 0;

    bool CanTransfer(const void* bytes, ULONGLONG count) const;

    const ULONGLONG m_size;
    ULONGLONG m_position = 0;
    ULONGLONG m_writtenEnd = 0; // Where the furthest write ended.
};

} // namespace vaq
