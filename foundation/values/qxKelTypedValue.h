#pragma once

#include "foundation/archive/qxArchive.h"
#include "foundation/archive/qxVariant.h"
#include "sdk/qxCollections.h"

#include <memory>
#include <variant>

namespace vaq {

class CValueCollection;

// For std::visit: one visitor made of several lambdas.
template <class... Cases>
struct Overloaded : Cases...
{
    using Cases::operator()...;
};

// A caller's block of bytes.
struct ByteRange
{
    const void* data;
    size_t size;
};

// One element of a collection: empty, or a value of one of the 17 types, which it owns. Nothing throws. It has no lock:
// the collection that holds it guards it.
class CTypedValue
{
public:
    using Block = std::unique_ptr<CMemory>; // Never null. A CMemory is too large to lie in every value.
    using Object = CRefPtr<IBase>;          // Null after a setter failed.

    // The index of an alternative is its ValueType.
    using Storage = std::variant<std::monostate, bool, signed char, BYTE, SHORT, WORD, LONG, DWORD, LONGLONG, ULONGLONG,
                                 double, GUID, SYSTEMTIME, CStringA, CStringW, Block, CVariant, Object>;

    template <class T, size_t Index = 0>
    static consteval ValueType TypeOf()
    {
        if constexpr (std::is_same_v<T, std::variant_alternative_t<Index, Storage>>) {
            return static_cast<ValueType>(Index);
        } else {
            return TypeOf<T, Index + 1>();
        }
    }

    ValueType GetType() const { return static_cast<ValueType>(m_storage.index()); }

    // Null when the value has another type.
    template <class T>
    const T* Get() const
    {
        return std::get_if<T>(&m_storage);
    }

    void Clear() { m_storage = {}; }

    // Makes this an empty value of that type. Failure leaves it without one.
    bool SetType(ValueType type);

    // The argument must not lie in this value. A text, block, VARIANT or object that cannot be copied leaves an empty
    // one of its kind.
    template <FixedPayload T>
    bool Set(const T& value)
    {
        m_storage.emplace<T>(value);
        return true;
    }

    bool Set(const GUID* value) { return Set(*value); }
    bool Set(const SYSTEMTIME* value) { return Set(*value); }
    bool Set(const char* text);
    bool Set(const wchar_t* text);
    bool Set(ByteRange bytes);
    bool Set(const VARIANT* value);
    bool Set(IBase* object, bool deep);

    // A deep copy clones an object, a shallow one shares it. Failure leaves this value empty.
    bool Copy(const CTypedValue& source, bool deep);
    static Object CopyObject(IBase* object, bool deep);

    // Replaces the object that this value shares by a clone of it. Any other value stays as it is.
    bool CloneObject();

    // Reads a value of the given type through another collection's interface. Failure leaves this value empty.
    bool FetchFrom(IValueCollection& source, size_t key, ValueType type);

    // Numbers widen and texts change their width. A conversion that does not exist changes nothing.
    bool CanChangeType(ValueType target) const;
    bool ChangeType(ValueType target);

    // What IValueCollection::GetSize reports.
    ULONGLONG GetSerializedSize() const;

    bool Save(CArchive& archive) const;
    bool Load(CValueCollection& owner, CArchive& archive);

private:
    Storage m_storage;
};

} // namespace vaq
