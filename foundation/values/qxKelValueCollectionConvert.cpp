#include "foundation/values/qxKelValueCollectionConvert.h"

#include "foundation/base/qxExceptionInfo.h"
#include "foundation/base/qxResultMapping.h"

namespace vaq {
namespace {

template <class Char>
using TextGetter = bool (IValueCollection::*)(size_t key, Char* buffer, size_t capacity);

// `length` counts characters, and the terminator among them.
template <class Char>
bool GetText(IValueCollection& collection, TextGetter<Char> getter, size_t key, size_t length, CStringT<Char>& text)
{
    text.Empty();
    return Guard(false, [&] {
        const bool read = (collection.*getter)(key, text.GetBuffer(length), length * sizeof(Char));
        text.ReleaseBuffer();
        return read;
    });
}

template <class Interface>
bool ReplaceIfStored(IValueCollection* collection, size_t key, CRefPtr<Interface>& wanted)
{
    CRefPtr<IBase> object;
    if (!collection || !collection->GetObject(key, object.Put())) {
        return false;
    }
    wanted = Query<Interface>(object);
    return wanted != nullptr;
}

} // namespace

bool ValueCollectionConvert::GetStringA(IValueCollection* collection, size_t key, CStringA& text)
{
    RETURN_UNLESS(collection, false);
    const size_t size = collection->GetSize(key);
    const size_t length = collection->GetType(key) == ValueType_StringW ? size / sizeof(wchar_t) : size;
    return GetText<char>(*collection, &IValueCollection::GetStringA, key, length, text);
}

bool ValueCollectionConvert::GetStringW(IValueCollection* collection, size_t key, CStringW& text)
{
    RETURN_UNLESS(collection, false);
    const size_t size = collection->GetSize(key);
    const size_t length = collection->GetType(key) == ValueType_StringA ? size : size / sizeof(wchar_t);
    return GetText<wchar_t>(*collection, &IValueCollection::GetStringW, key, length, text);
}

bool ValueCollectionConvert::GetMemory(IValueCollection* collection, size_t key, CMemory& block)
{
    RETURN_UNLESS(collection && block.AllocateNew(collection->GetSize(key)), false);
    return collection->GetBinary(key, block.GetData(), block.GetSize());
}

bool ValueCollectionConvert::SetStringW(IValueCollection* collection, size_t key, const CStringW& text)
{
    RETURN_UNLESS(collection, false);
    return collection->SetStringW(key, text);
}

bool GetStringValue(IValueCollection* collection, size_t key, CRefPtr<IString>& string)
{
    return ReplaceIfStored(collection, key, string);
}

bool GetListValue(IValueCollection* collection, size_t key, CRefPtr<IIndexValueCollection>& list)
{
    return ReplaceIfStored(collection, key, list);
}

bool GetStringValue2(IValueCollection* collection, size_t key, CRefPtr<IString>& string)
{
    string = GetObjectAs<IString>(collection, key);
    return string != nullptr;
}

bool GetCollectionValue(IValueCollection* collection, size_t key, CRefPtr<IKeyValueCollection>& record)
{
    record = GetObjectAs<IKeyValueCollection>(collection, key);
    return record != nullptr;
}

} // namespace vaq
