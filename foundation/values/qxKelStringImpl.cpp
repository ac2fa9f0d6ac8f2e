#include "foundation/values/qxKelStringImpl.h"

#include "foundation/base/qxStringConvert.h"

namespace vaq {
namespace {

constexpr wchar_t kSource[] = L"qxKelStringImpl";

// A form that is up to date stays where it is, since an earlier caller may still be reading it.
template <class Char, class OtherChar>
void Refresh(CStringT<Char>& form, const CStringT<OtherChar>& text)
{
    Attempt([&] {
        if (auto converted = CStringT<Char>::Convert(text, CP_ACP); converted != form) {
            form = std::move(converted);
        }
    });
}

} // namespace

bool CStringData::Assign(const CStringData& source)
{
    m_eStringType = source.m_eStringType;
    return (m_eStringType != StringType_Ansi || StringConvert::AssignA(source.m_ansi, m_ansi)) &&
           (m_eStringType != StringType_Wide || StringConvert::AssignW(source.m_wide, m_wide));
}

bool CStringData::ReadFrom(IString& source)
{
    m_eStringType = source.GetType();
    const bool read = m_eStringType <= StringType_Wide &&
                      (m_eStringType != StringType_Ansi || StringConvert::AssignA(source.GetStringA(), m_ansi)) &&
                      (m_eStringType != StringType_Wide || StringConvert::AssignW(source.GetStringW(), m_wide));
    if (!read) {
        Clear();
    }
    return read;
}

void CStringData::Exchange(CStringData& other)
{
    std::swap(m_ansi, other.m_ansi);
    std::swap(m_wide, other.m_wide);
    std::swap(m_eStringType, other.m_eStringType);
}

void CStringData::Clear()
{
    m_ansi.Empty();
    m_wide.Empty();
    m_eStringType = StringType_Empty;
}

bool CStringData::Save(CArchive& archive)
{
    return Verify(archive.Write(CStringImpl::Version), kSource, L"Archive.Write(CStringImpl::Version) == FALSE\n") &&
           Verify(Write(static_cast<LONG>(m_eStringType), &archive), kSource,
                  L"CPersist::Write(static_cast<long>(m_eStringType)) == false\n") &&
           (m_eStringType != StringType_Ansi || archive.Write(m_ansi)) &&
           (m_eStringType != StringType_Wide || archive.Write(m_wide));
}

bool CStringData::Load(CArchive& archive)
{
    LONG type = StringType_Empty;
    if (!ReadVersion(archive, CStringImpl::Version, kSource) ||
        !Verify(Read(&type, &archive), kSource, L"CPersist::Read(reinterpret_cast<long&>(m_eStringType)) == false\n")) {
        return false;
    }
    Clear();
    RETURN_UNLESS(static_cast<DWORD>(type) <= StringType_Wide, false);
    m_eStringType = static_cast<StringType>(type);
    return (m_eStringType != StringType_Ansi || archive.Read(m_ansi)) &&
           (m_eStringType != StringType_Wide || archive.Read(m_wide));
}

CRefPtr<IString> CStringImpl::Create()
{
    return NewObject<CStringImpl>();
}

CRefPtr<IString> CStringImpl::CreateFromText(const wchar_t* text)
{
    const CRefPtr<CStringImpl> string = NewObject<CStringImpl>();
    RETURN_UNLESS(string && string->SetStringW(text), nullptr);
    string->SetDirty(false);
    return string;
}

void CStringImpl::Clear()
{
    const auto lock = Lock();
    if (!m_data.MayChange()) {
        return;
    }
    m_data.Clear();
    SetDirty(false);
}

StringType CStringImpl::GetType()
{
    const auto lock = Lock();
    return m_data.m_eStringType;
}

ULONGLONG CStringImpl::GetLength()
{
    const auto lock = Lock();
    return m_data.m_eStringType == StringType_Ansi ? m_data.m_ansi.GetLength() : m_data.m_wide.GetLength();
}

const char* CStringImpl::GetStringA()
{
    const auto lock = Lock();
    if (m_data.m_eStringType == StringType_Wide) {
        Refresh(m_data.m_ansi, m_data.m_wide);
    }
    return m_data.m_ansi;
}

const wchar_t* CStringImpl::GetStringW()
{
    const auto lock = Lock();
    if (m_data.m_eStringType == StringType_Ansi) {
        Refresh(m_data.m_wide, m_data.m_ansi);
    }
    return m_data.m_wide;
}

// The text is copied before anything is cleared, since it may be this object's own.
template <class Char>
bool CStringImpl::SetText(StringType type, CStringT<Char>& form, const Char* text)
{
    const auto lock = Lock();
    if (!m_data.MayChange()) {
        return false;
    }
    CStringT<Char> copy;
    const bool copied = !Attempt([&] { copy = text; }).HasException();
    Clear();
    RETURN_UNLESS(copied, false);
    form = std::move(copy);
    m_data.m_eStringType = type;
    return SetDirty(true);
}

bool CStringImpl::SetStringA(const char* text)
{
    return SetText(StringType_Ansi, m_data.m_ansi, text);
}

bool CStringImpl::SetStringW(const wchar_t* text)
{
    return SetText(StringType_Wide, m_data.m_wide, text);
}

// The text is read from a snapshot of the source and put in under this object's lock alone, so two strings that copy
// each other at once do not wait for each other, and the text that is put in is whole.
bool CStringImpl::CopyFrom(IBase* source)
{
    const CRefPtr<IString> string = Query<IString>(source);
    RETURN_UNLESS(string, false);
    const CRefPtr<IString> snapshot = SnapshotOf(*string);
    CStringData copy;
    const bool copied = snapshot && copy.ReadFrom(*snapshot);
    const auto lock = Lock();
    if (!m_data.MayChange()) {
        return false;
    }
    m_data.Exchange(copy);
    SetDirty(true);
    return copied;
}

} // namespace vaq
