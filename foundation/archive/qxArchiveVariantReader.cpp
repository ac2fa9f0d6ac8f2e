#include "foundation/archive/qxArchive.h"
#include "foundation/archive/qxGlobalStream.h"
#include "foundation/archive/qxNestingLevel.h"
#include "foundation/archive/qxVariant.h"
#include "foundation/base/qxResultMapping.h"

namespace vaq {
namespace {

// Reads bodies into VARIANTs that are empty. A type is set only together with a value that can be cleared.
class CBodyReader
{
public:
    CBodyReader(CArchive& archive, DWORD& counter) : m_archive(archive), m_counter(counter) {}

    bool ReadBody(VARIANT& value)
    {
        VARTYPE type = VT_EMPTY;
        RETURN_UNLESS(Read(&type, sizeof type), false);
        switch (type) {
        case VT_BSTR:
            return ReadText(value);
        case VT_DISPATCH:
        case VT_UNKNOWN:
            return ReadObject(type, value);
        case CVariantArray::Type:
            return ReadVariantArray(value);
        case CByteArray::Type:
            return ReadByteArray(value);
        default:
            return ReadPlain(type, value);
        }
    }

private:
    bool ReadPlain(VARTYPE type, VARIANT& value)
    {
        VARIANT plain = {};
        const std::span<BYTE> payload = GetPlainPayload(plain, type);
        RETURN_UNLESS(payload.data() && Read(payload.data(), static_cast<DWORD>(payload.size())), false);
        plain.vt = type;
        value = plain;
        return true;
    }

    bool ReadText(VARIANT& value)
    {
        DWORD length = 0;
        RETURN_UNLESS(ReadLength(length), false);
        value.vt = VT_BSTR;
        value.bstrVal = SysAllocStringByteLen(nullptr, length);
        return value.bstrVal && Read(value.bstrVal, length);
    }

    bool ReadObject(VARTYPE type, VARIANT& value)
    {
        DWORD length = 0;
        CGlobalStream stream;
        RETURN_UNLESS(ReadLength(length) && stream.Create(length), false);
        const std::span<BYTE> block = stream.Lock();
        RETURN_UNLESS(!block.empty() && Read(block.data(), length), false);
        stream.Unlock();

        void* object = nullptr;
        const IID& wanted = type == VT_DISPATCH ? IID_IDispatch : IID_IUnknown;
        RETURN_UNLESS(SUCCEEDED(OleLoadFromStream(stream.Get(), wanted, &object)), false);
        value.vt = type;
        value.punkVal = static_cast<IUnknown*>(object);
        return true;
    }

    bool ReadVariantArray(VARIANT& value)
    {
        const CNestingLevel<Nesting::Arrays> level;
        DWORD count = 0;
        RETURN_UNLESS(level.IsAllowed() && Read(&count, sizeof count), false);
        CArchive::CClaim claim(m_archive, count, sizeof(VARTYPE));
        CVariantArray array;
        RETURN_UNLESS(claim.IsGranted() && array.Create(count), false);
        for (VARIANT& element : array.GetElements()) {
            claim.ReleaseElement();
            RETURN_UNLESS(ReadBody(element), false);
        }
        value = array.Detach();
        return true;
    }

    bool ReadByteArray(VARIANT& value)
    {
        DWORD count = 0;
        CByteArray array;
        RETURN_UNLESS(ReadLength(count) && count != 0 && array.Create(count), false);
        RETURN_UNLESS(Read(array.GetElements().data(), count), false);
        value = array.Detach();
        return true;
    }

    bool ReadLength(DWORD& length) { return Read(&length, sizeof length) && m_archive.HasBytes(length); }

    bool Read(void* buffer, DWORD size)
    {
        RETURN_UNLESS(size <= MAXDWORD - m_counter && m_archive.ReadBytes(buffer, size), false);
        m_counter += size;
        return true;
    }

    CArchive& m_archive;
    DWORD& m_counter;
};

} // namespace

bool CArchive::ReadVariantBody(VARIANT& value, DWORD& counter)
{
    RETURN_UNLESS(SUCCEEDED(VariantClear(&value)), false);
    return CBodyReader(*this, counter).ReadBody(value);
}

} // namespace vaq
