#include "foundation/values/qxKelDigest.h"

#include "foundation/values/qxKelValueObject.h"

#include <cstring>

namespace vaq {
namespace {

struct DigestKind
{
    DWORD length;
    GUID objectId;
    GUID interfaceId;
};

constexpr DigestKind kKinds[] = {
    {16, OBJID_Digest16, IID_IDigest16},
    {20, OBJID_Digest20, IID_IDigest20},
    {32, OBJID_Digest32, IID_IDigest32},
    {64, OBJID_Digest64, IID_IDigest64},
};

template <DigestType Type>
constexpr DigestKind kKind = kKinds[Type - DigestType_16];

template <DigestType Type>
constexpr GUID kObjectId = kKind<Type>.objectId;

template <DigestType Type>
struct ITypedDigest : IDigest
{
    static constexpr GUID Ids[] = {kKind<Type>.interfaceId, IID_IDigest};
};

template <DigestType Type>
class CDigestData final : public CPersist
{
public:
    ~CDigestData() override { SecureZeroMemory(m_value, sizeof m_value); }

    bool SetValue(const BYTE* value)
    {
        RETURN_UNLESS(value, false);
        std::memmove(m_value, value, sizeof m_value);
        return true;
    }

    const BYTE* GetValue() const { return m_value; }

private:
    bool Save(CArchive& archive) override
    {
        return archive.Write(CDigest<Type>::Version) && archive.WriteItem(ArchiveTag_Binary, m_value, sizeof m_value);
    }

    bool Load(CArchive& archive) override
    {
        LONG version = 0;
        if (!archive.Read(&version) || version != CDigest<Type>::Version) {
            TRACE_ERROR("Not a known version of a digest", version);
            return false;
        }
        DWORD length = 0;
        RETURN_UNLESS(archive.Read(m_value, sizeof m_value, &length) && length == sizeof m_value, false);
        return true;
    }

    BYTE m_value[kKind<Type>.length] = {};
};

template <DigestType Type>
class CDigestImpl final : public CValueObject<ITypedDigest<Type>, CDigestData<Type>, kObjectId<Type>>
{
public:
    DigestType GetType() override { return Type; }
    bool SetValue(const BYTE* value) override
    {
        return this->m_data.MayChange() && this->m_data.SetValue(value) && this->SetDirty(true);
    }
    const BYTE* GetValue() override { return this->m_data.GetValue(); }

    // Leaves the dirty flag as it is.
    bool CopyFrom(IBase* source) override
    {
        const auto digest = Query<ITypedDigest<Type>>(source);
        return digest && this->m_data.MayChange() && this->m_data.SetValue(digest->GetValue());
    }

    // Unlike the other value objects, a digest does not release what *clone held, and its clone is dirty.
    bool Clone(IBase** clone) override
    {
        CRefPtr<IDigest> copy = CDigest<Type>::Create();
        RETURN_UNLESS(clone && copy && copy->SetValue(GetValue()), false);
        *clone = copy.Detach();
        return true;
    }
};

} // namespace

template <DigestType Type>
CRefPtr<IDigest> CDigest<Type>::Create()
{
    return NewObject<CDigestImpl<Type>>();
}

template struct CDigest<DigestType_16>;
template struct CDigest<DigestType_20>;
template struct CDigest<DigestType_32>;
template struct CDigest<DigestType_64>;

} // namespace vaq
