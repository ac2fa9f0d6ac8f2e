// What the tests of the value objects and of the collections share.
#pragma once

#include "foundation/values/qxKelDigest.h"
#include "foundation/values/qxKelIndexValueCollectionImpl.h"
#include "foundation/values/qxKelKeyValueCollectionImpl.h"
#include "foundation/values/qxKelMemoryImpl.h"
#include "foundation/values/qxKelStringImpl.h"
#include "foundation/values/qxKelValueCollectionConvert.h"
#include "tests/foundation/archive/Streams.h"

namespace vaq::test {

inline constexpr auto NewList = CIndexValueCollectionImpl::Create;
inline constexpr auto NewRecord = CKeyValueCollectionImpl::Create;

// Empty when the object refuses. Checks that it had announced that size.
Bytes Saved(IBase* object);
bool Load(IBase* object, const Bytes& bytes);
bool IsDirty(IBase* object);
bool CopyFrom(IBase* target, IBase* source);
CRefPtr<IBase> CloneOf(IBase* object);

// Pieces of a saved collection: the header of one with the default flags and `count` elements, an element that holds
// a number, and one at key 0 that holds an object with the given saved form.
Bytes Header(size_t count);
Bytes DWordElement(size_t key, size_t value);
Bytes ObjectElement(const GUID& objectId, const Bytes& form);

// Holds a value of each type at the position before the type's number, and then one of every other kind of object.
CRefPtr<IIndexValueCollection> ListOfEverything();

// Holds a value of each type under the type's number. Its object is a ListOfEverything.
CRefPtr<IKeyValueCollection> RecordOfEverything();

} // namespace vaq::test
