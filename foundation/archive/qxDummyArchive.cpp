#include "foundation/archive/qxDummyArchive.h"

#include "foundation/archive/qxArchiveRegion.h"

namespace vaq {

class CDummyArchive::CRegion final : public CArchiveRegion
{
public:
    explicit CRegion(ULONGLONG size) : CArchiveRegion(size) {}

private:
    bool ReadAt(ULONGLONG /*position*/, void* /*buffer*/, ULONGLONG /*count*/) override { return true; }
    bool WriteAt(ULONGLONG /*position*/, const void* /*data*/, ULONGLONG /*count*/) override { return true; }
};

// The object has been measured already. Saving it as well would double the work with every level of nesting.
bool CDummyArchive::WriteObject(ISerializable& /*object*/, DWORD length)
{
    return WriteItem(ArchiveTag_Binary, nullptr, length);
}

bool CDummyArchive::CreateSubStream(DWORD length, bool /*allowGrow*/, CRefPtr<CArchiveRegion>& window)
{
    window = NewObject<CRegion>(length);
    return window != nullptr;
}

bool CDummyArchive::GetPosition(ULONGLONG* position)
{
    *position = 0;
    return true;
}

} // namespace vaq
