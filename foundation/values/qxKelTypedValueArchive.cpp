// The saved form of one value: its type, and then its contents.
#include "foundation/values/qxKelTypedValue.h"

#include "foundation/archive/qxDummyArchive.h"
#include "foundation/base/qxResultMapping.h"
#include "foundation/values/qxKelValueCollection.h"

namespace vaq {
namespace {

ULONGLONG MeasureVariant(const VARIANT& value)
{
    CDummyArchive archive;
    return archive.WriteVariant(value) ? archive.GetTotal() : 0;
}

ULONGLONG MeasureObject(IBase* object)
{
    const CRefPtr<ISerializable> serializable = Query<ISerializable>(object);
    ULONGLONG size = 0;
    return serializable && serializable->GetSize(&size) ? size : 0;
}

bool SaveObject(IBase* object, CArchive& archive)
{
    const CRefPtr<ISerializable> serializable = Query<ISerializable>(object);
    ULONGLONG size = 0;
    GUID objectId = {};
    RETURN_UNLESS(serializable && serializable->GetSize(&size) && serializable->GetObjectId(&objectId), false);
    RETURN_UNLESS(size <= MAXDWORD, false);
    return archive.WriteItem(ArchiveTag_Binary, &objectId, sizeof objectId) &&
           archive.WriteObject(*serializable, static_cast<DWORD>(size));
}

bool LoadObject(CRefPtr<IBase>& object, CValueCollection& owner, CArchive& archive)
{
    GUID objectId = {};
    RETURN_UNLESS(archive.Read(&objectId, sizeof objectId) && owner.CreateObject(objectId, object), false);
    const CRefPtr<ISerializable> serializable = Query<ISerializable>(object);
    CRefPtr<IByteStream> window;
    return serializable && archive.ReadStreamItem(window) && serializable->Load(window);
}

} // namespace

ULONGLONG CTypedValue::GetSerializedSize() const
{
    const Overloaded measure = {
        [](std::monostate) -> ULONGLONG { return 0; },
        [](const FixedPayload auto& value) { return sizeof value; },
        []<class Char>(const CStringT<Char>& text) { return text.GetByteSize(); },
        [](const Block& block) { return block->GetSize(); },
        [](const CVariant& value) { return MeasureVariant(value.Get()); },
        [](const Object& object) { return MeasureObject(object); },
    };
    return std::visit(measure, m_storage);
}

bool CTypedValue::Save(CArchive& archive) const
{
    const Overloaded save = {
        [](std::monostate) { return true; },
        [&](const FixedPayload auto& value) { return archive.Write(value); },
        [&]<class Char>(const CStringT<Char>& text) { return archive.Write(text.GetString()); },
        [&](const Block& block) { return CPersist::Write(*block, &archive); },
        [&](const CVariant& value) { return archive.WriteVariant(value.Get()); },
        [&](const Object& object) { return SaveObject(object, archive); },
    };
    return archive.Write(static_cast<BYTE>(GetType())) && std::visit(save, m_storage);
}

bool CTypedValue::Load(CValueCollection& owner, CArchive& archive)
{
    const Overloaded load = {
        [](std::monostate) { return true; },
        [&](FixedPayload auto& value) { return archive.Read(&value); },
        [&]<class Char>(CStringT<Char>& text) { return archive.Read(text); },
        [&](Block& block) { return archive.Read(*block); },
        [&](CVariant& value) { return archive.ReadVariant(value.Get()); },
        [&](Object& object) { return LoadObject(object, owner, archive); },
    };
    Clear();
    BYTE type = 0;
    return archive.Read(&type) && SetType(ValueType{type}) && std::visit(load, m_storage);
}

} // namespace vaq
