#pragma once

#include "foundation/archive/qxArchive.h"

namespace vaq {

// The store that keeps nothing: saving into it only adds up the total.
class CDummyArchive final : public CArchive
{
public:
    CDummyArchive() : CArchive(ArchiveMode_Store) {}

    bool WriteObject(ISerializable& object, DWORD length) override;

    bool CreateSubStream(DWORD length, bool allowGrow, CRefPtr<CArchiveRegion>& window) override;
    bool ReadBytes(void* /*buffer*/, DWORD /*count*/) override { return true; }
    bool WriteBytes(const void* /*data*/, DWORD /*count*/) override { return true; }
    bool GetPosition(ULONGLONG* position) override;
    bool SetPosition(ULONGLONG /*position*/) override { return true; }
    bool GetBytesLeft(ULONGLONG* /*count*/) override { return false; }

private:
    class CRegion;
};

} // namespace vaq
