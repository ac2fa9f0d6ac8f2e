#include "foundation/values/qxKelIndexValueCollectionImpl.h"

namespace vaq {

CRefPtr<IIndexValueCollection> CIndexValueCollectionImpl::Create()
{
    return NewObject<CIndexValueCollectionImpl>();
}

bool CIndexValueCollectionImpl::CopyFrom(IBase* source)
{
    return CopyValues(source, [](IIndexValueCollection&, size_t position, size_t* key) {
        *key = position;
        return true;
    });
}

bool CIndexValueCollectionImpl::Clone(IBase** clone)
{
    return CloneAs<CIndexValueCollectionImpl>(clone);
}

} // namespace vaq
