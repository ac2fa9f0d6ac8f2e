#pragma once

#include "foundation/archive/qxArchive.h"
#include "foundation/system/qxSynchronize.h"

namespace vaq {

// What every persistable object shares: its one lock, its dirty flag and the cache of its saved size. A derived class
// writes and reads its items; this class turns that into the operations of ISerializable, each under the lock.
//
// Nothing is rolled back: a failed save leaves what it wrote in the stream, a failed load what it read in the object.
class CPersist : CNonCopyable
{
public:
    virtual ~CPersist() = default;

    CCriticalSection& GetLock() { return m_lock; }

    bool GetSize(ULONGLONG* size);

    // From the stream's position on. Success makes the object clean.
    bool SaveToStream(IByteStream* stream);
    bool LoadFromStream(IByteStream* stream);

    bool IsDirty();
    bool SetDirty(bool dirty);
    bool GetCacheSize();
    bool SetCacheSize(bool on);

    static bool Write(LONG value, CArchive* archive);
    static bool Read(LONG* value, CArchive* archive);
    static bool Write(const CMemory& block, CArchive* archive);
    static bool Read(CMemory& block, CArchive* archive);

protected:
    // For callers that hold the lock, which for CopyState is the source's.
    ULONGLONG GetCachedSize() const { return m_cachedSize; }
    void CopyState(const CPersist& source);

private:
    virtual bool Save(CArchive& archive) = 0;
    virtual bool Load(CArchive& archive) = 0;

    CCriticalSection m_lock;
    bool m_dirty = false;
    bool m_cacheSize = false;
    ULONGLONG m_cachedSize = 0; // 0 while there is none.
};

} // namespace vaq
