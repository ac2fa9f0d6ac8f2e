#pragma once

#include "foundation/values/qxKelKeyValueCollection.h"
#include "foundation/values/qxKelValueCollectionImpl.h"

namespace vaq {

// The record as a library object.
class CKeyValueCollectionImpl final
    : public CValueCollectionImpl<IKeyValueCollection, CKeyValueCollection, OBJID_KeyValueCollection>
{
public:
    // Null when memory ran out.
    static CRefPtr<IKeyValueCollection> Create();

    bool GetKeyAt(size_t position, size_t* key) override { return m_data.GetKeyAt(position, key); }

    bool CopyFrom(IBase* source) override;
    bool Clone(IBase** clone) override;
};

} // namespace vaq
