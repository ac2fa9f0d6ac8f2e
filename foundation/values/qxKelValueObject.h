// What the value objects have in common.
#pragma once

#include "foundation/archive/qxPersist.h"
#include "foundation/base/qxObjectBase.h"
#include "foundation/base/qxResultMapping.h"
#include "sdk/qxValues.h"

namespace vaq {

// Fills an out-argument, and answers whether with an object. What it held is released last, because that may be the
// very object that was called.
inline bool HandOut(CRefPtr<IBase> object, IBase** out)
{
    RETURN_UNLESS(out, false);
    const CRefPtr<IBase> previous = Adopt(std::exchange(*out, object.Detach()));
    return *out != nullptr;
}

// A copy of a value object that no other thread can change while it is read: the object's Clone makes it under the
// object's own lock. Copying reads the source this way, so that it never holds its own lock while the source takes
// its. An object that cannot clone itself is read as it stands. Null when the clone failed.
template <class Interface>
CRefPtr<Interface> SnapshotOf(Interface& object)
{
    const CRefPtr<ICloneable> cloneable = Query<ICloneable>(&object);
    if (!cloneable) {
        return &object;
    }
    CRefPtr<IBase> clone;
    return cloneable->Clone(clone.Put()) ? Query<Interface>(clone) : nullptr;
}

// Traces a check of a saved form that did not hold.
inline bool Verify(bool holds, const wchar_t* source, const wchar_t* expression,
                   std::source_location site = std::source_location::current())
{
    if (!holds) {
        TraceVerifyFailure(source, site.line(), expression);
    }
    return holds;
}

// Reads the first item of a saved form that has only ever had one version.
inline bool ReadVersion(CArchive& archive, LONG known, const wchar_t* source,
                        std::source_location site = std::source_location::current())
{
    LONG version = 0;
    return Verify(archive.Read(&version), source, L"Archive.Read(nVersion) == FALSE\n", site) &&
           Verify(version == known, source, L"switch(default)\n", site);
}

// A library object around a data part, which is a CPersist: that has the value, the saved form and the object's lock.
template <class Primary, class Data, const GUID& ObjectId, class Serializable = ISerializable>
class CValueObject : public CObject<Primary, Serializable, ICloneable>
{
public:
    // Some primary interfaces have a GetSize of their own, which is only ever called through them.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverloaded-virtual"
    bool GetSize(ULONGLONG* size) final { return m_data.GetSize(size); }
#pragma clang diagnostic pop
    bool Save(IByteStream* stream) final { return m_data.SaveToStream(stream); }
    bool Load(IByteStream* stream) final { return m_data.LoadFromStream(stream); }
    bool IsDirty() final { return m_data.IsDirty(); }
    bool SetDirty(bool dirty) final { return m_data.SetDirty(dirty); }

    bool GetObjectId(GUID* objectId) final
    {
        RETURN_UNLESS(objectId, false);
        *objectId = ObjectId;
        return true;
    }

protected:
    [[nodiscard]] auto Lock() { return CScopedLock(m_data.GetLock()); }

    // ICloneable::Clone for a data part that has `bool Assign(Data& source)`. One that holds objects shares them under
    // this object's lock, and clones them in `bool CloneObjects()` after it: a clone takes the object's own lock.
    template <class Object>
    bool CloneAs(IBase** clone)
    {
        RETURN_UNLESS(clone, false);
        const CRefPtr<CValueObject> copy = NewObject<Object>();
        return HandOut(copy && AssignTo(copy->m_data) && CloneObjectsOf(copy->m_data) ? copy->AsBase() : nullptr,
                       clone);
    }

    Data m_data;

private:
    template <class Target>
    bool AssignTo(Target& target)
    {
        const auto lock = Lock();
        return target.Assign(m_data);
    }

    static bool CloneObjectsOf(Data& copy)
    {
        if constexpr (requires { copy.CloneObjects(); }) {
            return copy.CloneObjects();
        } else {
            return true;
        }
    }
};

} // namespace vaq
