#include "foundation/archive/qxArchive.h"
#include "foundation/archive/qxGlobalStream.h"
#include "foundation/archive/qxNestingLevel.h"
#include "foundation/archive/qxVariant.h"
#include "foundation/base/qxResultMapping.h"

#include <algorithm>

namespace vaq {
namespace {

CRefPtr<IPersistStream> QueryPersistStream(IUnknown* object)
{
    CRefPtr<IPersistStream> persist;
    if (object && FAILED(object->QueryInterface(IID_IPersistStream, persist.PutVoid()))) {
        return nullptr;
    }
    return persist;
}

template <class Predicate>
bool AllElements(const VARIANT& value, Predicate predicate)
{
    const CNestingLevel<Nesting::Arrays> level;
    CVariantArray array;
    return level.IsAllowed() && array.Attach(value) && std::ranges::all_of(array.GetElements(), predicate);
}

// Writes bodies that are known to be supported.
class CBodyWriter
{
public:
    CBodyWriter(CArchive& archive, DWORD& counter) : m_archive(archive), m_counter(counter) {}

    bool WriteBody(const VARIANT& value) { return Write(&value.vt, sizeof value.vt) && WritePayload(value); }

private:
    bool WritePayload(const VARIANT& value)
    {
        switch (value.vt) {
        case VT_BSTR:
            return WriteCounted(value.bstrVal, SysStringByteLen(value.bstrVal));
        case VT_DISPATCH:
        case VT_UNKNOWN:
            return WriteObject(value.punkVal);
        case CVariantArray::Type:
            return Write(&value.parray->rgsabound[0].cElements, sizeof(DWORD)) &&
                   AllElements(value, [this](const VARIANT& element) { return WriteBody(element); });
        case CByteArray::Type:
            return WriteByteArray(value);
        default:
            const auto payload = GetPlainPayload(value, value.vt);
            return Write(payload.data(), payload.size());
        }
    }

    bool WriteObject(IUnknown* object)
    {
        const CRefPtr<IPersistStream> persist = QueryPersistStream(object);
        CGlobalStream stream;
        RETURN_UNLESS(persist && stream.Create(0) && SUCCEEDED(OleSaveToStream(persist, stream.Get())), false);
        const std::span<BYTE> block = stream.Lock();
        return !block.empty() && WriteCounted(block.data(), block.size());
    }

    // An empty one is refused, since no reader accepts it.
    bool WriteByteArray(const VARIANT& value)
    {
        CByteArray array;
        RETURN_UNLESS(array.Attach(value) && array.GetCount() != 0, false);
        return WriteCounted(array.GetElements().data(), array.GetCount());
    }

    bool WriteCounted(const void* data, size_t size)
    {
        const auto length = static_cast<DWORD>(size);
        return Write(&length, sizeof length) && Write(data, size);
    }

    bool Write(const void* data, size_t size)
    {
        RETURN_UNLESS(size <= MAXDWORD - m_counter && m_archive.WriteBytes(data, static_cast<DWORD>(size)), false);
        m_counter += static_cast<DWORD>(size);
        return true;
    }

    CArchive& m_archive;
    DWORD& m_counter;
};

} // namespace

bool CArchive::IsVariantSupported(const VARIANT& value)
{
    switch (value.vt) {
    case VT_BSTR:
        return true;
    case VT_DISPATCH:
    case VT_UNKNOWN:
        return QueryPersistStream(value.punkVal) != nullptr;
    case CVariantArray::Type:
        return AllElements(value, IsVariantSupported);
    case CByteArray::Type:
        return CByteArray().Attach(value);
    default:
        return GetPlainPayload(value, value.vt).data() != nullptr;
    }
}

bool CArchive::WriteVariantBody(const VARIANT& value, DWORD& counter)
{
    RETURN_UNLESS(IsVariantSupported(value), false);
    return CBodyWriter(*this, counter).WriteBody(value);
}

} // namespace vaq
