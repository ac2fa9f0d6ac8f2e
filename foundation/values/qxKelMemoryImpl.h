#pragma once

#include "foundation/values/qxKelValueObject.h"

namespace vaq {

class CMemoryData final : public CPersist
{
public:
    static constexpr LONG Version = 1;

    bool Assign(const CMemoryData& source) { return m_Memory.Copy(source.m_Memory); }

    CMemory m_Memory;

private:
    bool Save(CArchive& archive) override;
    bool Load(CArchive& archive) override;
};

// The memory-block object. Only SetData and CopyFrom make it dirty; when they fail they leave it empty. From inside
// the object's own save or load, every change is refused and leaves it as it is.
class CMemoryImpl final : public CValueObject<IMemory, CMemoryData, OBJID_Memory>
{
public:
    // Null when memory ran out.
    static CRefPtr<IMemory> Create();

    using CValueObject::GetSize;

    void* Allocate(ULONGLONG size) override;
    void* Reallocate(ULONGLONG size) override;
    void Free() override;
    ULONGLONG GetSize() override;
    void* GetData() override;
    void* SetData(const void* data, ULONGLONG size) override;

    bool CopyFrom(IBase* source) override; // Fails for an empty source.
    bool Clone(IBase** clone) override { return CloneAs<CMemoryImpl>(clone); }
};

} // namespace vaq
