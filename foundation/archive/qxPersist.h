#pragma once

#include "foundation/archive/qxArchive.h"
#include "foundation/system/qxSynchronize.h"

#include <atomic>

namespace vaq {

// What every persistable object shares: its one lock, its dirty flag and the cache of its saved size. A derived class
// writes and reads its items; this class turns that into the operations of ISerializable, each under the lock.
//
// Nothing is rolled back: a failed save leaves what it wrote in the stream, a failed load what it read in the object.
//
// A save, a measure or a load calls code of others with the lock held: the stream, and the objects that the object
// holds. That code may call back into the object on the same thread, and may read it, but not change it: what is in
// progress holds the addresses of what a change would free or move. So every change asks MayChange first, and one that
// is refused answers false or null, or does nothing, and leaves the object as it was. A save that succeeds has written
// the object as it stood when the save began, and a load that succeeds leaves exactly what its stream held.
//
// The switch of the size cache is taken from inside too, but a save or a measure keeps the setting that it began with:
// by that it decides both whether its form carries a cached size and whether it caches its size, so that a cached size
// is always that of the form.
class CPersist : CNonCopyable
{
public:
    class CCallOut;

    virtual ~CPersist() = default;

    CCriticalSection& GetLock() { return m_lock; }

    bool GetSize(ULONGLONG* size);

    // From the stream's position on. Success makes the object clean.
    bool SaveToStream(IByteStream* stream);
    bool LoadFromStream(IByteStream* stream);

    bool IsDirty();
    bool SetDirty(bool dirty);
    bool GetCacheSize();
    bool SetCacheSize(bool on); // From inside a save or a measure, for the next one.

    // For a change: false, and traced, on the thread on which the object calls out. Other threads wait for the lock.
    bool MayChange();

    static bool Write(LONG value, CArchive* archive);
    static bool Read(LONG* value, CArchive* archive);
    static bool Write(const CMemory& block, CArchive* archive);
    static bool Read(CMemory& block, CArchive* archive);

protected:
    // For callers that hold the lock, which for CopyState is the source's.
    ULONGLONG GetCachedSize() const { return m_cachedSize; }
    // For Save: whether the save or the measure in progress caches the size.
    bool IsCachingSize() const { return m_cachingSize; }
    void CopyState(const CPersist& source);

private:
    virtual bool Save(CArchive& archive) = 0;
    virtual bool Load(CArchive& archive) = 0;

    CCriticalSection m_lock;
    std::atomic<DWORD> m_callingOut = 0; // The thread that calls out, which holds the lock; 0 while none does.
    bool m_dirty = false;
    bool m_cacheSize = false;
    bool m_cachingSize = false; // The flag as the save or the measure in progress found it.
    ULONGLONG m_cachedSize = 0; // 0 while there is none.
};

// Marks an object, for as long as this lives, as one that calls code of others which may call back. For the holder of
// the object's lock.
class CPersist::CCallOut : CNonCopyable
{
public:
    explicit CCallOut(CPersist& object) : m_object(object), m_outer(object.m_callingOut.exchange(GetCurrentThreadId()))
    {
    }
    ~CCallOut() { m_object.m_callingOut = m_outer; }

private:
    CPersist& m_object;
    const DWORD m_outer;
};

} // namespace vaq
