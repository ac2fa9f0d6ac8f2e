#include "foundation/values/qxKelKeyValueCollectionImpl.h"

namespace vaq {

CRefPtr<IKeyValueCollection> CKeyValueCollectionImpl::Create()
{
    return NewObject<CKeyValueCollectionImpl>();
}

bool CKeyValueCollectionImpl::CopyFrom(IBase* source)
{
    return CopyValues(source, std::mem_fn(&IKeyValueCollection::GetKeyAt));
}

bool CKeyValueCollectionImpl::Clone(IBase** clone)
{
    return CloneAs<CKeyValueCollectionImpl>(clone);
}

} // namespace vaq
