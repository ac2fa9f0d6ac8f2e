#pragma once

#include "foundation/values/qxKelValueCollection.h"
#include "foundation/values/qxKelValueObject.h"

namespace vaq {

// The slots that both collection objects have. Each forwards to the data part.
template <class Primary, class Data, const GUID& ObjectId>
class CValueCollectionImpl : public CValueObject<Primary, Data, ObjectId, ISerializable2>
{
    using Base = CValueObject<Primary, Data, ObjectId, ISerializable2>;

public:
    using Base::GetSize;

    bool SetCacheSize(bool on) final { return m_data.SetCacheSize(on); }
    bool GetCacheSize() final { return m_data.GetCacheSize(); }

    size_t GetCount() final { return m_data.GetCount(); }
    bool Exists(size_t key) final { return m_data.Exists(key); }
    size_t GetSize(size_t key) final { return m_data.GetValueSize(key); }
    ValueType GetType(size_t key) final { return m_data.GetType(key); }
    bool Remove(size_t key) final { return m_data.Remove(key); }
    bool RemoveAll() final { return m_data.RemoveAll(); }
    bool GetAutoConvert() final { return m_data.GetAutoConvert(); }
    bool SetAutoConvert(bool on) final { return m_data.SetAutoConvert(on); }
    bool GetCloneObjects() final { return m_data.GetCloneObjects(); }
    bool SetCloneObjects(bool on) final { return m_data.SetCloneObjects(on); }

    bool GetObject(size_t key, IBase** object) final { return m_data.Get(key, object); }
    bool GetVariant(size_t key, VARIANT* value) final { return m_data.Get(key, value); }

    bool GetBinaryCounted(size_t key, void* buffer, size_t capacity, size_t* copied) final
    {
        return m_data.GetBytes(key, ValueType_Binary, buffer, capacity, copied);
    }

    bool GetBinary(size_t key, void* buffer, size_t capacity) final
    {
        return GetUncounted(key, ValueType_Binary, buffer, capacity);
    }

    bool GetStringWCounted(size_t key, wchar_t* buffer, size_t capacity, size_t* copied) final
    {
        return m_data.GetBytes(key, ValueType_StringW, buffer, capacity, copied);
    }

    bool GetStringW(size_t key, wchar_t* buffer, size_t capacity) final
    {
        return GetUncounted(key, ValueType_StringW, buffer, capacity);
    }

    bool GetStringACounted(size_t key, char* buffer, size_t capacity, size_t* copied) final
    {
        return m_data.GetBytes(key, ValueType_StringA, buffer, capacity, copied);
    }

    bool GetStringA(size_t key, char* buffer, size_t capacity) final
    {
        return GetUncounted(key, ValueType_StringA, buffer, capacity);
    }

    bool GetSystemTime(size_t key, SYSTEMTIME* value) final { return m_data.Get(key, value); }
    bool GetGuid(size_t key, GUID* value) final { return m_data.Get(key, value); }
    bool GetDouble(size_t key, double* value) final { return m_data.Get(key, value); }
    bool GetULongLong(size_t key, ULONGLONG* value) final { return m_data.Get(key, value); }
    bool GetLongLong(size_t key, LONGLONG* value) final { return m_data.Get(key, value); }
    bool GetDWord(size_t key, DWORD* value) final { return m_data.Get(key, value); }
    bool GetLong(size_t key, LONG* value) final { return m_data.Get(key, value); }
    bool GetWord(size_t key, WORD* value) final { return m_data.Get(key, value); }
    bool GetShort(size_t key, SHORT* value) final { return m_data.Get(key, value); }
    bool GetByte(size_t key, BYTE* value) final { return m_data.Get(key, value); }
    bool GetChar(size_t key, signed char* value) final { return m_data.Get(key, value); }
    bool GetBool(size_t key, bool* value) final { return m_data.Get(key, value); }

    bool SetObject(size_t key, IBase* object) final { return m_data.Set(key, object); }
    bool SetVariant(size_t key, const VARIANT* value) final { return m_data.Set(key, value); }
    bool SetBinary(size_t key, const void* data, size_t size) final { return m_data.Set(key, ByteRange{data, size}); }
    bool SetStringW(size_t key, const wchar_t* text) final { return m_data.Set(key, text); }
    bool SetStringA(size_t key, const char* text) final { return m_data.Set(key, text); }
    bool SetSystemTime(size_t key, const SYSTEMTIME* value) final { return m_data.Set(key, value); }
    bool SetGuid(size_t key, const GUID* value) final { return m_data.Set(key, value); }
    bool SetDouble(size_t key, double value) final { return m_data.Set(key, value); }
    bool SetULongLong(size_t key, ULONGLONG value) final { return m_data.Set(key, value); }
    bool SetLongLong(size_t key, LONGLONG value) final { return m_data.Set(key, value); }
    bool SetDWord(size_t key, DWORD value) final { return m_data.Set(key, value); }
    bool SetLong(size_t key, LONG value) final { return m_data.Set(key, value); }
    bool SetWord(size_t key, WORD value) final { return m_data.Set(key, value); }
    bool SetShort(size_t key, SHORT value) final { return m_data.Set(key, value); }
    bool SetByte(size_t key, BYTE value) final { return m_data.Set(key, value); }
    bool SetChar(size_t key, signed char value) final { return m_data.Set(key, value); }
    bool SetBool(size_t key, bool value) final { return m_data.Set(key, value); }

protected:
    using Base::m_data;

    // ICloneable::CopyFrom, for a source of the same kind. `getKeyAt(source, position, key)` lists its keys.
    //
    // The values are read from a snapshot of the source into a collection that no other thread knows, and this
    // collection's lock is taken only to exchange them for its own: so two collections that copy each other at once do
    // not wait for each other, and the old values go after the lock, since an object among them may call back. From
    // inside a save or a load of this collection, the exchange is refused and nothing changes.
    template <class GetKeyAt>
    bool CopyValues(IBase* source, GetKeyAt getKeyAt)
    {
        const CRefPtr<Primary> other = Query<Primary>(source);
        RETURN_UNLESS(other, false);
        if (other == static_cast<Primary*>(this)) {
            return m_data.SetDirty(true);
        }
        const CRefPtr<Primary> snapshot = SnapshotOf(*other);
        if (snapshot && snapshot != other) {
            snapshot->SetCloneObjects(false); // Its objects are already as deep as the source wanted them.
        }
        bool exchanged = false;
        const bool copied = Guard(false, [&] {
            Data copy; // A list's takes memory, which may have run out.
            const bool read = snapshot && copy.CopyFrom(*snapshot, [&](size_t position, size_t* key) {
                return getKeyAt(*snapshot, position, key);
            });
            exchanged = true;
            return m_data.Exchange(copy) && read;
        });
        if (!exchanged) {
            m_data.RemoveAll(); // As after any other failure.
        }
        return copied;
    }

private:
    bool GetUncounted(size_t key, ValueType type, void* buffer, size_t capacity)
    {
        size_t copied = 0;
        return m_data.GetBytes(key, type, buffer, capacity, &copied);
    }
};

} // namespace vaq
