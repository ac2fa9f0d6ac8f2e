#include "foundation/values/qxKelMemoryImpl.h"

namespace vaq {
namespace {

constexpr wchar_t kSource[] = L"qxKelMemoryImpl";

} // namespace

bool CMemoryData::Save(CArchive& archive)
{
    return Verify(archive.Write(Version), kSource, L"Archive.Write(CMemoryImpl::CSerializeImpl::Version) == FALSE\n") &&
           Verify(Write(m_Memory, &archive), kSource, L"CPersist::Write(m_pMemory->m_Memory) == false\n");
}

bool CMemoryData::Load(CArchive& archive)
{
    return ReadVersion(archive, Version, kSource) &&
           Verify(Read(m_Memory, &archive), kSource, L"CPersist::Read(m_pMemory->m_Memory) == false\n");
}

CRefPtr<IMemory> CMemoryImpl::Create()
{
    return NewObject<CMemoryImpl>();
}

void* CMemoryImpl::Allocate(ULONGLONG size)
{
    const auto lock = Lock();
    if (!m_data.MayChange()) {
        return nullptr;
    }
    return m_data.m_Memory.AllocateNew(size);
}

void* CMemoryImpl::Reallocate(ULONGLONG size)
{
    const auto lock = Lock();
    if (!m_data.MayChange()) {
        return nullptr;
    }
    return m_data.m_Memory.Reallocate(size);
}

void CMemoryImpl::Free()
{
    const auto lock = Lock();
    if (!m_data.MayChange()) {
        return;
    }
    m_data.m_Memory.Free();
    SetDirty(false);
}

ULONGLONG CMemoryImpl::GetSize()
{
    const auto lock = Lock();
    return m_data.m_Memory.GetSize();
}

void* CMemoryImpl::GetData()
{
    const auto lock = Lock();
    return m_data.m_Memory.GetData();
}

// Nothing is freed beforehand, since the bytes may be this object's own.
void* CMemoryImpl::SetData(const void* data, ULONGLONG size)
{
    const auto lock = Lock();
    if (!m_data.MayChange()) {
        return nullptr;
    }
    if (!m_data.m_Memory.Assign(data, size)) {
        m_data.m_Memory.Free();
    }
    SetDirty(true);
    return m_data.m_Memory.GetData();
}

// The size and the bytes are read from a snapshot of the source, which no other thread can resize or free meanwhile,
// and this object's lock is taken only to put the copy in.
bool CMemoryImpl::CopyFrom(IBase* source)
{
    const CRefPtr<IMemory> memory = Query<IMemory>(source);
    RETURN_UNLESS(memory, false);
    const CRefPtr<IMemory> snapshot = SnapshotOf(*memory);
    CMemory copy;
    const bool copied = snapshot && copy.Assign(snapshot->GetData(), snapshot->GetSize());
    const auto lock = Lock();
    if (!m_data.MayChange()) {
        return false;
    }
    m_data.m_Memory.Move(copy);
    SetDirty(true);
    return copied;
}

} // namespace vaq
