#include "foundation/values/qxKelTypedValue.h"

#include "foundation/base/qxResultMapping.h"
#include "foundation/base/qxStringConvert.h"
#include "foundation/values/qxKelValueCollectionConvert.h"

#include <tuple>

namespace vaq {
namespace {

static_assert(CTypedValue::TypeOf<double>() == ValueType_Double);
static_assert(CTypedValue::TypeOf<CTypedValue::Object>() == ValueType_Object);

// Picked by the type that they read.
constexpr std::tuple kGetters = {
    &IValueCollection::GetBool,   &IValueCollection::GetChar,     &IValueCollection::GetByte,
    &IValueCollection::GetShort,  &IValueCollection::GetWord,     &IValueCollection::GetLong,
    &IValueCollection::GetDWord,  &IValueCollection::GetLongLong, &IValueCollection::GetULongLong,
    &IValueCollection::GetDouble, &IValueCollection::GetGuid,     &IValueCollection::GetSystemTime,
};

template <class T>
concept Number = std::is_arithmetic_v<T>;

template <size_t... Indexes>
bool Emplace(CTypedValue::Storage& storage, size_t index, std::index_sequence<Indexes...>)
{
    return ((index == Indexes && (storage.emplace<Indexes>(), true)) || ...);
}

// For a pair of types that CanChangeType accepts.
constexpr Overloaded kConvert = {
    []<Number From, Number To>(const From& from, To& to) {
        to = std::is_same_v<To, bool> ? from > From{} : static_cast<To>(from);
        return true;
    },
    [](const CStringA& from, CStringW& to) { return StringConvert::ToWide(from, to); },
    [](const CStringW& from, CStringA& to) { return StringConvert::ToAnsi(from, to); },
    []<class From, class To>(const From&, To&) { return false; },
};

bool IsNumber(ValueType type)
{
    return type >= ValueType_Bool && type <= ValueType_Double;
}

// The bytes of a number, by its type.
constexpr size_t kWidths[] = {0, 1, 1, 1, 2, 2, 4, 4, 8, 8, 8};

bool IsText(ValueType type)
{
    return type == ValueType_StringA || type == ValueType_StringW;
}

} // namespace

bool CTypedValue::SetType(ValueType type)
{
    Clear();
    if (type != ValueType_Binary) {
        return Emplace(m_storage, type, std::make_index_sequence<std::variant_size_v<Storage>>());
    }
    return !Attempt([&] { m_storage = std::make_unique<CMemory>(); }).HasException();
}

bool CTypedValue::Set(const char* text)
{
    return StringConvert::AssignA(text, m_storage.emplace<CStringA>());
}

bool CTypedValue::Set(const wchar_t* text)
{
    return StringConvert::AssignW(text, m_storage.emplace<CStringW>());
}

bool CTypedValue::Set(ByteRange bytes)
{
    return SetType(ValueType_Binary) && (bytes.size == 0 || std::get<Block>(m_storage)->Assign(bytes.data, bytes.size));
}

bool CTypedValue::Set(const VARIANT* value)
{
    return CopyVariant(*value, m_storage.emplace<CVariant>().Get());
}

bool CTypedValue::Set(IBase* object, bool deep)
{
    return m_storage.emplace<Object>(CopyObject(object, deep)) != nullptr;
}

bool CTypedValue::Copy(const CTypedValue& source, bool deep)
{
    const Overloaded copy = {
        [&](std::monostate) { return SetType(ValueType_Empty); },
        [&](const FixedPayload auto& value) { return Set(value); },
        [&]<class Char>(const CStringT<Char>& text) { return Set(text.GetString()); },
        [&](const Block& block) { return Set(ByteRange{block->GetData(), block->GetSize()}); },
        [&](const CVariant& value) { return Set(&value.Get()); },
        [&](const Object& object) { return Set(object, deep); },
    };
    if (&source == this || std::visit(copy, source.m_storage)) {
        return true;
    }
    Clear();
    return false;
}

CTypedValue::Object CTypedValue::CopyObject(IBase* object, bool deep)
{
    if (!deep) {
        return object;
    }
    const CRefPtr<ICloneable> cloneable = Query<ICloneable>(object);
    Object clone;
    RETURN_UNLESS(cloneable && cloneable->Clone(clone.Put()), nullptr);
    return clone;
}

bool CTypedValue::CloneObject()
{
    auto* object = std::get_if<Object>(&m_storage);
    if (!object || !*object) {
        return true;
    }
    *object = CopyObject(*object, /*deep=*/true);
    return *object != nullptr;
}

bool CTypedValue::FetchFrom(IValueCollection& source, size_t key, ValueType type)
{
    const Overloaded fetch = {
        [](std::monostate) { return true; },
        [&]<FixedPayload T>(T& value) {
            return (source.*std::get<bool (IValueCollection::*)(size_t, T*)>(kGetters))(key, &value);
        },
        [&](CStringA& text) { return ValueCollectionConvert::GetStringA(&source, key, text); },
        [&](CStringW& text) { return ValueCollectionConvert::GetStringW(&source, key, text); },
        [&](Block& block) { return ValueCollectionConvert::GetMemory(&source, key, *block); },
        [&](CVariant& value) { return source.GetVariant(key, &value.Get()); },
        [&](Object& object) {
            Object fetched;
            if (source.GetObject(key, fetched.Put())) {
                object = CopyObject(fetched, source.GetCloneObjects());
            }
            return object != nullptr;
        },
    };
    if (SetType(type) && std::visit(fetch, m_storage)) {
        return true;
    }
    Clear();
    return false;
}

// Every number gives a bool, and every integer any number that is at least as wide.
bool CTypedValue::CanChangeType(ValueType target) const
{
    const ValueType type = GetType();
    if (type != target && IsNumber(type) && IsNumber(target)) {
        return target == ValueType_Bool || (type != ValueType_Double && kWidths[target] >= kWidths[type]);
    }
    return type == target || (IsText(type) && IsText(target));
}

bool CTypedValue::ChangeType(ValueType target)
{
    if (target == GetType() || !CanChangeType(target)) {
        return target == GetType();
    }
    const Storage previous = std::exchange(m_storage, {});
    return SetType(target) && std::visit(kConvert, previous, m_storage);
}

} // namespace vaq
