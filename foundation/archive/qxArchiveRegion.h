#pragma once

#include "foundation/archive/qxStreamTransfer.h"
#include "foundation/base/qxObjectBase.h"
#include "sdk/qxPersistence.h"

#include <map>

namespace vaq {

// A window: a stream of fixed size over some bytes of an archive's store, in which an embedded object saves or loads
// itself. A transfer that would pass its end fails before a byte moves. It has no lock.
class CArchiveRegion : public CObject<IInertStream>
{
public:
    // Whether writes have covered each byte, in whatever order they came. A move alone writes nothing.
    bool IsWhollyWritten() const { return m_writtenUpTo == m_size; }

    bool GetSize(ULONGLONG* size) final;
    bool SetSize(ULONGLONG size) final; // Always refused.
    bool GetPosition(ULONGLONG* position) final;
    bool SetPosition(ULONGLONG position) final;
    bool Write(const void* data, ULONGLONG count) final;
    bool Read(void* buffer, ULONGLONG count) final;

protected:
    explicit CArchiveRegion(ULONGLONG size) : m_size(size) {}

private:
    // From the first byte of a run to the one after its last.
    using Runs = std::map<ULONGLONG, ULONGLONG>;
    using RunRange = std::pair<Runs::iterator, Runs::iterator>;

    // The bytes are known to lie within the window.
    virtual bool ReadAt(ULONGLONG position, void* buffer, ULONGLONG count) = 0;
    virtual bool WriteAt(ULONGLONG position, const void* data, ULONGLONG count) = 0;

    bool CanTransfer(const void* bytes, ULONGLONG count) const;
    bool ReserveRun(ULONGLONG begin, ULONGLONG end);
    void AddRun(ULONGLONG begin, ULONGLONG end) noexcept;
    RunRange FindRunsTouching(ULONGLONG begin, ULONGLONG end);

    const ULONGLONG m_size;
    ULONGLONG m_position = 0;    // Never past m_size, whatever moves the window during a transfer.
    ULONGLONG m_writtenUpTo = 0; // Every byte before it was written. Writes in order only move it on.
    // What was written beyond m_writtenUpTo: runs apart from it and from each other. An empty run is the place that
    // a write kept for itself, and covers nothing.
    Runs m_laterRuns;
};

} // namespace vaq
