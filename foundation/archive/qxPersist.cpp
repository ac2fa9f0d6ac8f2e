#include "foundation/archive/qxPersist.h"

#include "foundation/archive/qxDummyArchive.h"
#include "foundation/archive/qxKelStreamArchive.h"
#include "foundation/base/qxResultMapping.h"
#include "platform/qxScopedValue.h"

namespace vaq {

bool CPersist::GetSize(ULONGLONG* size)
{
    RETURN_UNLESS(size, false);
    const CScopedLock lock(m_lock);
    const CScopedValue caching(m_cachingSize, m_cacheSize);
    *size = m_cachingSize && !m_dirty ? m_cachedSize : 0;
    if (*size != 0) {
        return true;
    }
    const CCallOut callOut(*this);
    CDummyArchive archive;
    RETURN_UNLESS(Save(archive), false);
    *size = archive.GetTotal();
    if (m_cachingSize) {
        m_cachedSize = *size;
    }
    return true;
}

// The stream is called as the archive is made and as it goes, as well as by the save.
bool CPersist::SaveToStream(IByteStream* stream)
{
    const CScopedLock lock(m_lock);
    const CScopedValue caching(m_cachingSize, m_cacheSize);
    const CCallOut callOut(*this);
    CStreamArchive archive(ArchiveMode_Store);
    RETURN_UNLESS(archive.Attach(stream) && Save(archive), false);
    if (m_cachingSize) {
        m_cachedSize = archive.GetTotal();
    }
    m_dirty = false;
    return true;
}

// A load is a change: one from inside a save or a load of this object is refused.
bool CPersist::LoadFromStream(IByteStream* stream)
{
    const CScopedLock lock(m_lock);
    if (!MayChange()) {
        return false;
    }
    const CCallOut callOut(*this);
    CStreamArchive archive(ArchiveMode_Load);
    RETURN_UNLESS(archive.Attach(stream) && Load(archive), false);
    m_cachedSize = 0;
    m_dirty = false;
    return true;
}

bool CPersist::IsDirty()
{
    const CScopedLock lock(m_lock);
    return m_dirty;
}

bool CPersist::SetDirty(bool dirty)
{
    const CScopedLock lock(m_lock);
    m_dirty = dirty;
    if (dirty) {
        m_cachedSize = 0;
    }
    return true;
}

bool CPersist::GetCacheSize()
{
    const CScopedLock lock(m_lock);
    return m_cacheSize;
}

bool CPersist::SetCacheSize(bool on)
{
    const CScopedLock lock(m_lock);
    m_cacheSize = on;
    return true;
}

bool CPersist::MayChange()
{
    if (m_callingOut == GetCurrentThreadId()) {
        TRACE_ERROR("A change from inside a save, a measure or a load of the object was refused");
        return false;
    }
    return true;
}

void CPersist::CopyState(const CPersist& source)
{
    m_dirty = source.m_dirty;
    m_cachedSize = source.m_cachedSize;
}

bool CPersist::Write(LONG value, CArchive* archive)
{
    RETURN_UNLESS(archive, false);
    return archive->Write(value);
}

bool CPersist::Read(LONG* value, CArchive* archive)
{
    RETURN_UNLESS(archive, false);
    return archive->Read(value);
}

bool CPersist::Write(const CMemory& block, CArchive* archive)
{
    RETURN_UNLESS(archive, false);
    return archive->WriteItem(ArchiveTag_Binary, block.GetData(), block.GetSize());
}

bool CPersist::Read(CMemory& block, CArchive* archive)
{
    RETURN_UNLESS(archive, false);
    return archive->Read(block);
}

} // namespace vaq
