/*
 * Wraps text in string objects and stores them in value collections, singly or as a name and value
 * pair. The other functions go through SetStringValue, which answers a null text, a failed
 * allocation and a failed store with three different codes.
 */
#include "errorclient/qxKelErrorValues.h"

#include "errorclient/qxKelErrorInstanceKey.h"
#include "foundation/base/qxResultMapping.h"
#include "foundation/values/qxKelKeyValueCollectionImpl.h"
#include "foundation/values/qxKelStringImpl.h"

namespace vaq {

HRESULT SetStringValue(IValueCollection& collection, size_t key, const wchar_t* text)
{
    RETURN_UNLESS(text, E_INVALIDARG);
    const CRefPtr<IString> string = CStringImpl::Create();
    RETURN_UNLESS(string, E_OUTOFMEMORY);
    RETURN_UNLESS(string->SetStringW(text) && collection.SetObject(key, string), E_UNEXPECTED);
    return S_OK;
}

HRESULT SetStringValueUnlessEmpty(IValueCollection& collection, size_t key, const CStringW& text)
{
    // An empty text counts as success and leaves the collection untouched.
    return text.IsEmpty() ? S_OK : SetStringValue(collection, key, text);
}

CRefPtr<IKeyValueCollection> CreateNameValuePair(const wchar_t* name, const wchar_t* value)
{
    CRefPtr<IKeyValueCollection> pair = CKeyValueCollectionImpl::Create();
    // One failed half drops the whole pair, so no caller gets a name without its value.
    RETURN_UNLESS(pair && SUCCEEDED(SetStringValue(*pair, NameValueKey::Name, name)) &&
                      SUCCEEDED(SetStringValue(*pair, NameValueKey::Value, value)),
                  nullptr);
    return pair;
}

} // namespace vaq
