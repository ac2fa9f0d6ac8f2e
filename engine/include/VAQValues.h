// Reading what hosts and sibling libraries put into collections. A null collection holds nothing.
#pragma once

#include "foundation/values/qxKelValueCollectionConvert.h"
#include "platform/qxString.h"
#include "platform/qxTrace.h"
#include "sdk/qxCollections.h"

#include <optional>

namespace vaq {

HRESULT CreateKeyValueCollection(CRefPtr<IKeyValueCollection>& collection);
HRESULT GuidToString(const GUID& guid, CStringW& text);

std::optional<bool> FindBool(IValueCollection* collection, size_t key);
std::optional<LONG> FindLong(IValueCollection* collection, size_t key);
std::optional<DWORD> FindDWord(IValueCollection* collection, size_t key);
std::optional<ULONGLONG> FindULongLong(IValueCollection* collection, size_t key);

// Plain text of either width, the form of most values; a string object is not read.
std::optional<CStringW> FindText(IValueCollection* collection, size_t key);

// Only a string object, for values that always come as one; plain text is not read. Throws when out of memory.
std::optional<CStringW> FindStringObject(IValueCollection* collection, size_t key);

// Either form, for values that senders store either way. Throws when out of memory.
std::optional<CStringW> FindAnyText(IValueCollection* collection, size_t key);

// Calls `visit` with each element of a list that is a key collection.
template <class Visit>
void ForEachRecord(IValueCollection* list, Visit&& visit)
{
    const size_t count = list ? list->GetCount() : 0;
    for (size_t position = 0; position < count; ++position) {
        if (const auto record = GetObjectAs<IKeyValueCollection>(list, position)) {
            visit(*record);
        } else {
            TRACE_ERROR("An element is no key collection", position);
        }
    }
}

inline const wchar_t* NullIfEmpty(const CStringW& text)
{
    return text.IsEmpty() ? nullptr : text.GetString();
}

} // namespace vaq
