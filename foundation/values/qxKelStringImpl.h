#pragma once

#include "foundation/values/qxKelValueObject.h"

namespace vaq {

// The form that the type names holds the text; the other one holds its last conversion.
class CStringData final : public CPersist
{
public:
    bool Assign(const CStringData& source);
    bool ReadFrom(IString& source);    // Failure leaves this empty.
    void Exchange(CStringData& other); // The texts only: the saved state stays with each.
    void Clear();

    CStringA m_ansi;
    CStringW m_wide;
    StringType m_eStringType = StringType_Empty;

private:
    bool Save(CArchive& archive) override;
    bool Load(CArchive& archive) override;
};

// The string object. It converts with the system's ANSI code page. A setter that fails leaves it empty; from inside
// the object's own save or load, every change is refused and leaves it as it is.
class CStringImpl final : public CValueObject<IString, CStringData, OBJID_String>
{
public:
    static constexpr LONG Version = 1;

    // Null when memory ran out. The new object is clean.
    static CRefPtr<IString> Create();
    static CRefPtr<IString> CreateFromText(const wchar_t* text);

    void Clear() override;
    StringType GetType() override;
    ULONGLONG GetLength() override;
    const char* GetStringA() override;
    bool SetStringA(const char* text) override;
    bool SetW(const wchar_t* text) override { return SetStringW(text); }
    bool SetA(const char* text) override { return SetStringA(text); }
    const wchar_t* GetStringW() override;
    bool SetStringW(const wchar_t* text) override;

    bool CopyFrom(IBase* source) override;
    bool Clone(IBase** clone) override { return CloneAs<CStringImpl>(clone); }

private:
    template <class Char>
    bool SetText(StringType type, CStringT<Char>& form, const Char* text);
};

} // namespace vaq
