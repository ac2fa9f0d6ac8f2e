#pragma once

#include "foundation/archive/qxPersist.h"
#include "foundation/base/qxExceptionInfo.h"
#include "foundation/values/qxKelTypedValue.h"
#include "platform/qxScopedValue.h"

#include <functional>
#include <vector>

namespace vaq {

// The data part that both collections share: all that does not depend on how the values are addressed. Every public
// operation holds the lock, and none throws.
//
// Under the lock, a collection neither lets go of a value nor clones an object: it takes a value out under the lock and
// lets it go after, and clones an object before the lock or from a reference taken under it. The object may call back
// into this collection, or read another whose lock is held by a thread that waits for this one.
//
// What does call out under the lock, a save, a measure or a load, and the copy of a VARIANT, marks the collection as
// calling out (CPersist::CCallOut); a change from there is refused, and the flags count as part of the value.
//
// A setter whose argument is unacceptable changes nothing; one that fails later leaves an empty value in its place.
class CValueCollection : public CPersist
{
public:
    virtual size_t GetCount() = 0;
    virtual bool Remove(size_t key) = 0;
    virtual bool RemoveAll() = 0;

    bool Exists(size_t key);
    size_t GetValueSize(size_t key);
    ValueType GetType(size_t key);

    bool GetAutoConvert();
    bool SetAutoConvert(bool on);
    bool GetCloneObjects();
    bool SetCloneObjects(bool on);

    template <FixedPayload T>
    bool Get(size_t key, T* value)
    {
        const CScopedLock lock(GetLock());
        const T* found = value ? GetTyped<T>(key) : nullptr;
        if (found) {
            *value = *found;
        }
        return found != nullptr;
    }

    bool Get(size_t key, IBase** object);
    bool Get(size_t key, VARIANT* value);

    // For a text or a block, as `type` says. `copied` receives the bytes needed.
    bool GetBytes(size_t key, ValueType type, void* buffer, size_t capacity, size_t* copied);

    template <class Argument>
    bool Set(size_t key, Argument argument)
    {
        return SetTyped(argument, [&] { return FindOrAdd(key); });
    }

    // Makes this new collection a copy of the source, whose lock the caller holds. It shares the source's objects.
    bool Assign(CValueCollection& source);

    // Then, after the source's lock, replaces them by clones when the clone-objects flag says so. The collection is
    // still known to no other thread.
    bool CloneObjects();

    // Takes over the values but not the flags. Failure, which an empty value causes too, leaves this collection empty.
    // The source is read under this collection's lock, so this is for one that no other thread knows.
    bool CopyFrom(IValueCollection& source, const std::function<bool(size_t position, size_t* key)>& getKeyAt);

    bool CreateObject(const GUID& objectId, CRefPtr<IBase>& object);

protected:
    using Visitor = std::function<bool(size_t key, CTypedValue& value)>;

    // What a load takes out of the collection: what it held, what a load that failed had read, and what a later
    // element of the same key replaced. The data part's LoadFromStream makes it before the lock, so that it goes after.
    template <class Values>
    struct Unloaded
    {
        Values held;
        Values read;
        std::vector<CTypedValue> replaced;

        // A load empties the collection twice at most: as it begins, and as it fails.
        Values& Next() { return held.empty() ? held : read; }

        bool Keep(CTypedValue& value)
        {
            return !Attempt([&] { replaced.push_back(std::move(value)); }).HasException();
        }
    };

    // The whole of a data part's LoadFromStream, which hides CPersist's. `unloaded` is where its TakeAllOut and
    // TakeOut put what they take out while the load runs.
    template <class Values>
    bool LoadFromStream(IByteStream* stream, Unloaded<Values>*& unloaded)
    {
        return Guard(false, [&] {
            Unloaded<Values> taken; // A list's takes memory, which may have run out.
            const CScopedLock lock(GetLock());
            const CScopedValue loading(unloaded, &taken);
            return CPersist::LoadFromStream(stream);
        });
    }

    // The new value is made before the lock is taken: cloning the caller's object takes that object's lock, which
    // another thread may hold while it waits for this collection's. It is complete before the old one goes, since the
    // argument may owe its life to the old one, and the old one goes after the lock, since its object may call back.
    template <class Argument, class FindPlace>
    bool SetTyped(Argument argument, FindPlace findPlace)
    {
        if (!IsAcceptable(argument)) {
            return false;
        }
        CTypedValue value;
        const bool filled = Fill(value, argument);
        const CScopedLock lock(GetLock());
        CTypedValue* place = MayChange() ? findPlace() : nullptr;
        if (place) {
            std::swap(*place, value);
        }
        return place && filled;
    }

private:
    static constexpr LONG Version = 1;
    static constexpr LONG VersionWithCachedSize = 2;
    static constexpr LONG ElementsVersion = 1;

    // The storage, used under the lock. A value stays where it is until one is removed.
    virtual const CTypedValue* Find(size_t key) = 0;
    virtual CTypedValue* FindOrAdd(size_t key) = 0;    // For writing into: makes the collection dirty.
    virtual bool MakeRoom(size_t count) = 0;           // Lets FindOrAdd fill an empty collection with that many.
    virtual bool VisitAll(const Visitor& visitor) = 0; // By ascending key, until the visitor answers false.

    // While a load runs: empty the collection, or take a value out of it, into the load's Unloaded. A load that came
    // by CPersist's LoadFromStream has none, and lets go of them in place, under the lock. Neither is refused: they
    // are the load's own changes.
    virtual void TakeAllOut() = 0;
    virtual bool TakeOut(CTypedValue& value) = 0;

    bool Save(CArchive& archive) final;
    bool Load(CArchive& archive) final;
    bool SaveHeader(CArchive& archive);
    bool LoadHeader(CArchive& archive);
    bool LoadElements(CArchive& archive);
    bool FetchFrom(IValueCollection& source, size_t key);

    // The stored value, or its conversion, which lasts until the next one.
    const CTypedValue* GetTyped(size_t key, ValueType type)
    {
        const CTypedValue* value = Find(key);
        return !value || value->GetType() == type ? value : Convert(*value, type);
    }

    template <class T>
    const T* GetTyped(size_t key)
    {
        const CTypedValue* value = GetTyped(key, CTypedValue::TypeOf<T>());
        return value ? value->Get<T>() : nullptr;
    }

    const CTypedValue* Convert(const CTypedValue& value, ValueType type);

    // Of all pointers, only a text may be null.
    static bool IsAcceptable(FixedPayload auto) { return true; }
    static bool IsAcceptable(const char*) { return true; }
    static bool IsAcceptable(const wchar_t*) { return true; }
    static bool IsAcceptable(const void* pointer) { return pointer != nullptr; }
    static bool IsAcceptable(ByteRange bytes) { return (bytes.data == nullptr) == (bytes.size == 0); }

    bool Fill(CTypedValue& value, auto argument) const { return value.Set(argument); }
    bool Fill(CTypedValue& value, IBase* object) { return value.Set(object, GetCloneObjects()); }

    bool m_autoConvert = true;
    bool m_cloneObjects = false;
    CTypedValue m_conversion;
};

} // namespace vaq
