#include "foundation/values/qxKelValueCollection.h"

#include "foundation/archive/qxNestingLevel.h"
#include "foundation/values/qxKelValueObject.h"

namespace vaq {
namespace {

// Of a text or a block.
const void* GetAddress(const CTypedValue& value)
{
    switch (value.GetType()) {
    case ValueType_StringA:
        return value.Get<CStringA>()->GetString();
    case ValueType_StringW:
        return value.Get<CStringW>()->GetString();
    default:
        return (*value.Get<CTypedValue::Block>())->GetData();
    }
}

// What a failed SetObject leaves behind. It cannot be copied, but nothing is lost without it.
bool LacksItsObject(const CTypedValue& value)
{
    const auto* object = value.Get<CTypedValue::Object>();
    return object && !*object;
}

} // namespace

bool CValueCollection::Exists(size_t key)
{
    const CScopedLock lock(GetLock());
    return Find(key) != nullptr;
}

// Measuring an object or a VARIANT calls its code.
size_t CValueCollection::GetValueSize(size_t key)
{
    const CScopedLock lock(GetLock());
    const CCallOut callOut(*this);
    const CTypedValue* value = Find(key);
    return value ? value->GetSerializedSize() : 0;
}

ValueType CValueCollection::GetType(size_t key)
{
    const CScopedLock lock(GetLock());
    const CTypedValue* value = Find(key);
    return value ? value->GetType() : ValueType_Empty;
}

bool CValueCollection::GetAutoConvert()
{
    const CScopedLock lock(GetLock());
    return m_autoConvert;
}

bool CValueCollection::SetAutoConvert(bool on)
{
    const CScopedLock lock(GetLock());
    if (!MayChange()) {
        return false;
    }
    m_autoConvert = on;
    return true;
}

bool CValueCollection::GetCloneObjects()
{
    const CScopedLock lock(GetLock());
    return m_cloneObjects;
}

bool CValueCollection::SetCloneObjects(bool on)
{
    const CScopedLock lock(GetLock());
    if (!MayChange()) {
        return false;
    }
    m_cloneObjects = on;
    return true;
}

// The object is cloned after the lock. What *object holds may be the last reference to this collection, and so to its
// lock.
bool CValueCollection::Get(size_t key, IBase** object)
{
    CRefPtr<IBase> stored;
    bool deep = false;
    {
        const CScopedLock lock(GetLock());
        if (const auto* found = object ? GetTyped<CTypedValue::Object>(key) : nullptr) {
            stored = *found;
            deep = m_cloneObjects;
        }
    }
    return stored && HandOut(CTypedValue::CopyObject(stored, deep), object);
}

bool CValueCollection::Get(size_t key, VARIANT* value)
{
    CScopedLock lock(GetLock());
    const CVariant* stored = value ? GetTyped<CVariant>(key) : nullptr;
    if (!stored) {
        return false;
    }
    CVariant copy;
    bool copied = false;
    {
        const CCallOut callOut(*this); // A record in the VARIANT copies itself.
        copied = CopyVariant(stored->Get(), copy.Get());
    }
    // What *value holds may call back into this collection as it goes, or be the last reference to it.
    lock.Unlock();
    if (FAILED(VariantClear(value))) {
        return false;
    }
    *value = copy.Detach();
    return copied;
}

bool CValueCollection::GetBytes(size_t key, ValueType type, void* buffer, size_t capacity, size_t* copied)
{
    RETURN_UNLESS(copied, false);
    const CScopedLock lock(GetLock());
    const CTypedValue* value = buffer && capacity != 0 ? GetTyped(key, type) : nullptr;
    *copied = value ? value->GetSerializedSize() : 0;
    if (!value || *copied > capacity) {
        return false;
    }
    std::copy_n(static_cast<const BYTE*>(GetAddress(*value)), *copied, static_cast<BYTE*>(buffer));
    return true;
}

const CTypedValue* CValueCollection::Convert(const CTypedValue& value, ValueType type)
{
    const bool converted = m_autoConvert && value.CanChangeType(type) && m_conversion.Copy(value, /*deep=*/false) &&
                           m_conversion.ChangeType(type);
    return converted ? &m_conversion : nullptr;
}

// A record in a VARIANT copies itself, and so calls out of the source.
bool CValueCollection::Assign(CValueCollection& source)
{
    const CCallOut callOut(source);
    const CNestingLevel<Nesting::Collections> level;
    RETURN_UNLESS(level.IsAllowed() && MakeRoom(source.GetCount()), false);
    m_autoConvert = source.m_autoConvert;
    m_cloneObjects = source.m_cloneObjects;
    const bool copied = source.VisitAll([this](size_t key, const CTypedValue& value) {
        CTypedValue* place = FindOrAdd(key);
        return place && (place->Copy(value, /*deep=*/false) || LacksItsObject(value));
    });
    CopyState(source);
    return copied;
}

// A clone of a collection that holds itself, or one nested too deep, is refused at the nesting level that Assign would
// have reached had it cloned the objects itself.
bool CValueCollection::CloneObjects()
{
    if (!m_cloneObjects) {
        return true;
    }
    const CNestingLevel<Nesting::Collections> level;
    return level.IsAllowed() && VisitAll([](size_t /*key*/, CTypedValue& value) { return value.CloneObject(); });
}

bool CValueCollection::CopyFrom(IValueCollection& source, const std::function<bool(size_t, size_t*)>& getKeyAt)
{
    const CScopedLock lock(GetLock());
    RemoveAll();
    const size_t count = source.GetCount();
    bool copied = MakeRoom(count);
    for (size_t position = 0, key = 0; copied && position < count; ++position) {
        copied = getKeyAt(position, &key) && FetchFrom(source, key);
    }
    if (!copied) {
        RemoveAll();
    }
    return copied;
}

bool CValueCollection::FetchFrom(IValueCollection& source, size_t key)
{
    const ValueType type = source.GetType(key);
    RETURN_UNLESS(source.GetSize(key) != 0 && type != ValueType_Empty, false);
    CTypedValue* place = FindOrAdd(key);
    return place && place->FetchFrom(source, key, type);
}

} // namespace vaq
