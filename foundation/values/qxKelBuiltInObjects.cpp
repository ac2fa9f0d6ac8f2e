#include "foundation/values/qxKelBuiltInObjects.h"

#include "foundation/values/qxKelDigest.h"
#include "foundation/values/qxKelIndexValueCollectionImpl.h"
#include "foundation/values/qxKelKeyValueCollectionImpl.h"
#include "foundation/values/qxKelMemoryImpl.h"
#include "foundation/values/qxKelStringImpl.h"

namespace vaq {
namespace {

template <class Object>
IBase* Create()
{
    return Object::Create().Detach();
}

constexpr BuiltInObject kBuiltInObjects[] = {
    {OBJID_IndexValueCollection, Create<CIndexValueCollectionImpl>},
    {OBJID_KeyValueCollection, Create<CKeyValueCollectionImpl>},
    {OBJID_String, Create<CStringImpl>},
    {OBJID_Memory, Create<CMemoryImpl>},
    {OBJID_Digest16, Create<CDigest16>},
    {OBJID_Digest20, Create<CDigest20>},
    {OBJID_Digest32, Create<CDigest32>},
    {OBJID_Digest64, Create<CDigest64>},
};

constexpr size_t kElementObjectCount = 4;

} // namespace

std::span<const BuiltInObject> GetBuiltInObjects()
{
    return kBuiltInObjects;
}

bool EnsureElementObjects(IInstanceFactory& factory)
{
    return std::ranges::all_of(GetBuiltInObjects().first(kElementObjectCount), [&](const BuiltInObject& object) {
        return factory.CanCreate(object.objectId) || SUCCEEDED(factory.RegisterCreator(object.objectId, object.create));
    });
}

} // namespace vaq
