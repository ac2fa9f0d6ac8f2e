#pragma once

#include "platform/qxString.h"
#include "sdk/qxCollections.h"

namespace vaq {

// Stores the text as a string object, which is how a report holds every text.
HRESULT SetStringValue(IValueCollection& collection, size_t key, const wchar_t* text);
HRESULT SetStringValueUnlessEmpty(IValueCollection& collection, size_t key, const CStringW& text);

// A collection keyed by NameValueKey. Null when either text is null, or memory ran out.
CRefPtr<IKeyValueCollection> CreateNameValuePair(const wchar_t* name, const wchar_t* value);

} // namespace vaq
