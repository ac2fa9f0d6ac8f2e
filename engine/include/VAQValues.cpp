/*
 * Reads optional values out of a collection, so that a missing one is an empty optional and not an
 * error code. The typed functions share one template, while text may be stored either as a plain
 * string or as a string object, and FindAnyText picks the reader by the stored type. Misses are
 * traced at the verbose level only, as absence is normal.
 */
#include "engine/include/VAQValues.h"

#include "foundation/base/qxResultMapping.h"
#include "foundation/base/qxStringConvert.h"
#include "foundation/values/qxKelKeyValueCollectionImpl.h"
#include "sdk/qxValues.h"

namespace vaq {
namespace {

// The getter is passed as a member pointer, and T follows from it, so value and getter cannot
// disagree in type.
template <class T>
std::optional<T> Find(IValueCollection* collection, size_t key, bool (IValueCollection::*get)(size_t, T*))
{
    T value = {};
    // A null collection is treated like a missing key.
    if (collection && (collection->*get)(key, &value)) {
        return value;
    }
    TRACE_VERBOSE("No such value", key);
    return std::nullopt;
}

} // namespace

HRESULT CreateKeyValueCollection(CRefPtr<IKeyValueCollection>& collection)
{
    collection = CKeyValueCollectionImpl::Create();
    RETURN_UNLESS(collection, E_OUTOFMEMORY);
    return S_OK;
}

HRESULT GuidToString(const GUID& guid, CStringW& text)
{
    // A GUID in braces takes 38 characters and a terminator, so 39 of the 40 are used and the
    // conversion has room.
    wchar_t buffer[40];
    RETURN_UNLESS(StringFromGUID2(guid, buffer, std::size(buffer)) != 0 && StringConvert::AssignW(buffer, text),
                  E_OUTOFMEMORY);
    return S_OK;
}

std::optional<bool> FindBool(IValueCollection* collection, size_t key)
{
    return Find(collection, key, &IValueCollection::GetBool);
}

std::optional<LONG> FindLong(IValueCollection* collection, size_t key)
{
    return Find(collection, key, &IValueCollection::GetLong);
}

std::optional<DWORD> FindDWord(IValueCollection* collection, size_t key)
{
    return Find(collection, key, &IValueCollection::GetDWord);
}

std::optional<ULONGLONG> FindULongLong(IValueCollection* collection, size_t key)
{
    return Find(collection, key, &IValueCollection::GetULongLong);
}

std::optional<CStringW> FindText(IValueCollection* collection, size_t key)
{
    if (CStringW text; ValueCollectionConvert::GetStringW(collection, key, text)) {
        return text;
    }
    TRACE_VERBOSE("No such text", key);
    return std::nullopt;
}

std::optional<CStringW> FindStringObject(IValueCollection* collection, size_t key)
{
    const auto object = GetObjectAs<IString>(collection, key);
    // A missing object and an object without text both count as a miss.
    if (const wchar_t* text = object ? object->GetStringW() : nullptr) {
        // Copies the text into the result while the object is still held, so the answer does not
        // depend on the object's life.
        return text;
    }
    TRACE_VERBOSE("No such string object", key);
    return std::nullopt;
}

std::optional<CStringW> FindAnyText(IValueCollection* collection, size_t key)
{
    // The type is checked first so that only one reader runs and a miss is traced once. A null
    // collection goes the way of plain text.
    const bool isObject = collection && collection->GetType(key) == ValueType_Object;
    return isObject ? FindStringObject(collection, key) : FindText(collection, key);
}

} // namespace vaq
