// Spares callers the buffers and the queries of the collection interfaces. These functions use the interfaces alone, so
// they serve any module's collections. A null collection gives false, and nothing throws.
#pragma once

#include "foundation/base/qxMemory.h"
#include "platform/qxString.h"
#include "sdk/qxCollections.h"
#include "sdk/qxValues.h"

namespace vaq {
namespace ValueCollectionConvert {

// A text of the other width is read too, if the collection converts.
bool GetStringA(IValueCollection* collection, size_t key, CStringA& text);
bool GetStringW(IValueCollection* collection, size_t key, CStringW& text);

// Fails for an empty block.
bool GetMemory(IValueCollection* collection, size_t key, CMemory& block);

bool SetStringW(IValueCollection* collection, size_t key, const CStringW& text);

} // namespace ValueCollectionConvert

// Null when there is no object under the key, or when it lacks the interface.
template <class Interface>
CRefPtr<Interface> GetObjectAs(IValueCollection* collection, size_t key)
{
    CRefPtr<IBase> object;
    return collection && collection->GetObject(key, object.Put()) ? Query<Interface>(object) : nullptr;
}

// When there is no object under the key, these two leave their out-argument as it is,
bool GetStringValue(IValueCollection* collection, size_t key, CRefPtr<IString>& string);
bool GetListValue(IValueCollection* collection, size_t key, CRefPtr<IIndexValueCollection>& list);

// and these two make it null.
bool GetStringValue2(IValueCollection* collection, size_t key, CRefPtr<IString>& string);
bool GetCollectionValue(IValueCollection* collection, size_t key, CRefPtr<IKeyValueCollection>& record);

} // namespace vaq
