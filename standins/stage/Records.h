// Collections written as literals, and read back as text.
#pragma once

#include "sdk/qxCollections.h"
#include "sdk/qxValues.h"

#include <string>
#include <variant>
#include <vector>

namespace vaq::standin {

using Record = CRefPtr<IKeyValueCollection>;

// The C++ type decides the stored one: 5 is a Long, 5UL a DWord, 5ULL a ULongLong.
struct Value : std::variant<bool, int, LONG, DWORD, ULONGLONG, GUID, std::wstring, CRefPtr<IBase>>
{
    using variant::variant;

    Value(const wchar_t* text) : variant(std::wstring(text)) {}

    template <class Interface>
    Value(const CRefPtr<Interface>& object) : variant(std::in_place_type<CRefPtr<IBase>>, object.Get())
    {
    }
};

Record MakeRecord(std::initializer_list<std::pair<size_t, Value>> values);
CRefPtr<IIndexValueCollection> MakeList(const std::vector<Value>& values);
CRefPtr<IString> MakeString(const std::wstring& text);
void Set(IValueCollection& collection, size_t key, const Value& value);

// {1=5, 2=5u, 3=5ull, 4='text', 5=[true, string('text'), object]}
std::wstring Describe(IBase* object);
std::wstring Describe(IValueCollection* collection, size_t key);

} // namespace vaq::standin
