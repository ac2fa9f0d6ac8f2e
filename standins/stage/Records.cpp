#include "standins/stage/Records.h"

#include "foundation/values/qxKelIndexValueCollectionImpl.h"
#include "foundation/values/qxKelKeyValueCollectionImpl.h"
#include "foundation/values/qxKelStringImpl.h"
#include "foundation/values/qxKelValueCollectionConvert.h"

namespace vaq::standin {
namespace {

struct Setter
{
    IValueCollection& collection;
    size_t key;

    void operator()(bool value) { collection.SetBool(key, value); }
    void operator()(int value) { collection.SetLong(key, value); }
    void operator()(LONG value) { collection.SetLong(key, value); }
    void operator()(DWORD value) { collection.SetDWord(key, value); }
    void operator()(ULONGLONG value) { collection.SetULongLong(key, value); }
    void operator()(const GUID& value) { collection.SetGuid(key, &value); }
    void operator()(const std::wstring& value) { collection.SetStringW(key, value.c_str()); }
    void operator()(const CRefPtr<IBase>& value) { collection.SetObject(key, value); }
};

std::wstring DescribeElements(IValueCollection& collection, IKeyValueCollection* keyed)
{
    std::wstring text;
    for (size_t position = 0; position < collection.GetCount(); ++position) {
        size_t key = position;
        text += position != 0 ? L", " : L"";
        text += keyed && keyed->GetKeyAt(position, &key) ? std::to_wstring(key) + L"=" : L"";
        text += Describe(&collection, key);
    }
    return text;
}

} // namespace

Record MakeRecord(std::initializer_list<std::pair<size_t, Value>> values)
{
    Record record = CKeyValueCollectionImpl::Create();
    for (const auto& [key, value] : values) {
        Set(*record, key, value);
    }
    return record;
}

CRefPtr<IIndexValueCollection> MakeList(const std::vector<Value>& values)
{
    CRefPtr<IIndexValueCollection> list = CIndexValueCollectionImpl::Create();
    for (const Value& value : values) {
        list->AddBool(false);
        Set(*list, list->GetCount() - 1, value);
    }
    return list;
}

CRefPtr<IString> MakeString(const std::wstring& text)
{
    return CStringImpl::CreateFromText(text.c_str());
}

void Set(IValueCollection& collection, size_t key, const Value& value)
{
    std::visit(Setter{collection, key}, value);
}

std::wstring Describe(IBase* object)
{
    if (const auto record = Query<IKeyValueCollection>(object)) {
        return L"{" + DescribeElements(*record, record) + L"}";
    }
    if (const auto list = Query<IIndexValueCollection>(object)) {
        return L"[" + DescribeElements(*list, nullptr) + L"]";
    }
    if (const auto string = Query<IString>(object)) {
        return L"string('" + std::wstring(string->GetStringW()) + L"')";
    }
    return object ? L"object" : L"null";
}

std::wstring Describe(IValueCollection* collection, size_t key)
{
    LONGLONG number = 0;
    collection->GetLongLong(key, &number);
    switch (const ValueType type = collection->GetType(key)) {
    case ValueType_Empty:
        return L"none";
    case ValueType_Bool:
        return number != 0 ? L"true" : L"false";
    case ValueType_Long:
        return std::to_wstring(number);
    case ValueType_DWord:
        return std::to_wstring(number) + L"u";
    case ValueType_ULongLong:
        return std::to_wstring(static_cast<ULONGLONG>(number)) + L"ull";
    case ValueType_StringW: {
        CStringW text;
        ValueCollectionConvert::GetStringW(collection, key, text);
        return L"'" + std::wstring(text) + L"'";
    }
    case ValueType_Object:
        return Describe(GetObjectAs<IBase>(collection, key));
    default:
        return L"type " + std::to_wstring(type);
    }
}

} // namespace vaq::standin
