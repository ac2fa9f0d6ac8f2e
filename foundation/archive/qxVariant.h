// Owners for a VARIANT and for the two kinds of array that an archive can store.
#pragma once

#include "platform/qxNonCopyable.h"
#include "platform/qxWindows.h"

#include <span>
#include <utility>

namespace vaq {

class CVariant
{
public:
    CVariant() = default;
    CVariant(CVariant&& other) noexcept : m_value(other.Detach()) {}
    ~CVariant() { VariantClear(&m_value); }

    CVariant& operator=(CVariant other) noexcept
    {
        std::swap(m_value, other.m_value);
        return *this;
    }

    VARIANT& Get() { return m_value; }
    const VARIANT& Get() const { return m_value; }
    [[nodiscard]] VARIANT Detach() { return std::exchange(m_value, {}); }

private:
    VARIANT m_value = {};
};

// Follows a reference, so that the copy owns all that it holds.
inline bool CopyVariant(const VARIANT& source, VARIANT& target)
{
    return SUCCEEDED(VariantCopyInd(&target, const_cast<VARIANT*>(&source)));
}

// The bytes of a type that is stored as it lies in the VARIANT; null for any other type.
template <class Variant>
auto GetPlainPayload(Variant& value, VARTYPE type)
{
    const auto bytesOf = [](auto& field) {
        using Byte = std::conditional_t<std::is_const_v<Variant>, const BYTE, BYTE>;
        return std::span<Byte>(reinterpret_cast<Byte*>(&field), sizeof field);
    };
    switch (type) {
    case VT_EMPTY:
        return bytesOf(value.bVal).first(0);
    case VT_I1:
    case VT_UI1:
        return bytesOf(value.bVal);
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return bytesOf(value.iVal);
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
        return bytesOf(value.lVal);
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_DATE:
        return bytesOf(value.llVal);
    case VT_DECIMAL:
        return bytesOf(value.decVal); // It begins at the VARIANT's type, which takes its reserved word.
    default:
        return decltype(bytesOf(value))();
    }
}

// An array of one dimension that is counted from 0, kept locked while it is held. One that was created here is
// destroyed unless it is detached; an attached one stays its owner's. Each object holds one array in its life.
template <class Element, VARTYPE ElementType>
class COleArray : CNonCopyable
{
public:
    static constexpr VARTYPE Type = VT_ARRAY | ElementType;

    ~COleArray() { Unlock(); }

    // False for anything but such an array.
    bool Attach(const VARIANT& value)
    {
        SAFEARRAY* array = value.vt == Type ? value.parray : nullptr;
        if (!array || array->cDims != 1 || array->rgsabound[0].lLbound != 0 || array->cbElements != sizeof(Element) ||
            (!array->pvData && array->rgsabound[0].cElements != 0) || FAILED(SafeArrayLock(array))) {
            return false;
        }
        m_pLocked = array;
        return true;
    }

    bool Create(DWORD count)
    {
        // The system computes the size of the block in 32 bits.
        SAFEARRAYBOUND bound = {.cElements = count, .lLbound = 0};
        SAFEARRAY* array = count <= MAXDWORD / sizeof(Element) ? SafeArrayCreate(ElementType, 1, &bound) : nullptr;
        if (array) {
            m_own.Get().vt = Type;
            m_own.Get().parray = array;
        }
        return Attach(m_own.Get());
    }

    [[nodiscard]] VARIANT Detach()
    {
        Unlock();
        return m_own.Detach();
    }

    DWORD GetCount() const { return m_pLocked->rgsabound[0].cElements; }
    std::span<Element> GetElements() const { return {static_cast<Element*>(m_pLocked->pvData), GetCount()}; }

private:
    void Unlock()
    {
        if (m_pLocked) {
            SafeArrayUnlock(std::exchange(m_pLocked, nullptr));
        }
    }

    CVariant m_own;
    SAFEARRAY* m_pLocked = nullptr;
};

using CVariantArray = COleArray<VARIANT, VT_VARIANT>;
using CByteArray = COleArray<BYTE, VT_UI1>;

} // namespace vaq
