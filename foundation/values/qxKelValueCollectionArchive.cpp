// The saved form of a collection: a header with its flags, and then its elements.
#include "foundation/values/qxKelValueCollection.h"

#include "foundation/archive/qxNestingLevel.h"
#include "foundation/base/qxObjectBase.h"
#include "foundation/base/qxResultMapping.h"
#include "foundation/values/qxKelBuiltInObjects.h"

namespace vaq {
namespace {

// The items of a key and of the type of an empty value.
constexpr DWORD kSmallestElement = (1 + sizeof(DWORD)) + (1 + sizeof(BYTE));

bool WriteAsDWord(size_t number, CArchive& archive)
{
    RETURN_UNLESS(number <= MAXDWORD, false);
    return archive.Write(static_cast<DWORD>(number));
}

} // namespace

bool CValueCollection::Save(CArchive& archive)
{
    const CNestingLevel<Nesting::Collections> level;
    RETURN_UNLESS(level.IsAllowed(), false);
    return SaveHeader(archive) && archive.Write(ElementsVersion) && WriteAsDWord(GetCount(), archive) &&
           VisitAll(
               [&](size_t key, const CTypedValue& value) { return WriteAsDWord(key, archive) && value.Save(archive); });
}

bool CValueCollection::SaveHeader(CArchive& archive)
{
    const bool cacheSize = IsCachingSize();
    return archive.Write(cacheSize ? VersionWithCachedSize : Version) && archive.Write(m_autoConvert) &&
           archive.Write(m_cloneObjects) && (!cacheSize || (archive.Write(true) && archive.Write(GetCachedSize())));
}

bool CValueCollection::Load(CArchive& archive)
{
    const CNestingLevel<Nesting::Collections> level;
    TakeAllOut();
    const CRefPtr<IInstanceFactory> factory = GetInstanceFactory();
    RETURN_UNLESS(level.IsAllowed() && (!factory || EnsureElementObjects(*factory)) && LoadHeader(archive), false);
    if (!LoadElements(archive)) {
        TakeAllOut();
        return false;
    }
    return true;
}

bool CValueCollection::LoadHeader(CArchive& archive)
{
    LONG version = 0;
    RETURN_UNLESS(archive.Read(&version) && version <= VersionWithCachedSize, false);
    RETURN_UNLESS(archive.Read(&m_autoConvert) && archive.Read(&m_cloneObjects), false);
    if (version != VersionWithCachedSize) {
        return true;
    }
    bool cacheSize = false;
    ULONGLONG cachedSize = 0; // Of no use: a loaded collection measures itself afresh.
    return archive.Read(&cacheSize) && SetCacheSize(cacheSize) && archive.Read(&cachedSize);
}

bool CValueCollection::LoadElements(CArchive& archive)
{
    LONG version = 0;
    DWORD count = 0;
    RETURN_UNLESS(archive.Read(&version) && version == ElementsVersion && archive.Read(&count), false);
    CArchive::CClaim claim(archive, count, kSmallestElement);
    RETURN_UNLESS(claim.IsGranted() && MakeRoom(count), false);
    for (DWORD loaded = 0, key = 0; loaded < count; ++loaded) {
        claim.ReleaseElement();
        CTypedValue* place = archive.Read(&key) ? FindOrAdd(key) : nullptr;
        RETURN_UNLESS(place && (place->GetType() == ValueType_Empty || TakeOut(*place)), false);
        RETURN_UNLESS(place->Load(*this, archive), false);
    }
    return true;
}

bool CValueCollection::CreateObject(const GUID& objectId, CRefPtr<IBase>& object)
{
    object.Reset();
    const CRefPtr<IInstanceFactory> factory = GetInstanceFactory();
    return factory && SUCCEEDED(factory->CreateInstance(objectId, IID_IBase, object.PutVoid()));
}

} // namespace vaq
