#pragma once

#include "platform/qxAtlException.h"

#include <climits>
#include <cstdarg>
#include <string>
#include <string_view>

namespace vaq {

// A narrow or wide text. A null pointer counts as the empty text everywhere.
//
// An operation that cannot allocate throws std::bad_alloc, one asked for more than INT_MAX characters throws
// CAtlException; either way the text stays as it was.
template <class Char>
class CStringT
{
public:
    using View = std::basic_string_view<Char>;

    CStringT() = default;
    CStringT(const Char* text) : m_text(ViewOf(text)) {}
    explicit CStringT(View text) : m_text(text) {}

    // Converts from the other width with the given code page; a character that it lacks becomes its default character.
    static CStringT Convert(const std::conditional_t<sizeof(Char) == 1, wchar_t, char>* text,
                            UINT codePage = CP_THREAD_ACP);

    CStringT& operator=(const Char* text)
    {
        m_text = ViewOf(text);
        return *this;
    }

    CStringT& operator+=(const Char* text)
    {
        m_text += ViewOf(text);
        return *this;
    }

    friend CStringT operator+(CStringT left, const Char* right)
    {
        left += right;
        return left;
    }

    operator const Char*() const { return m_text.c_str(); }
    const Char* GetString() const { return m_text.c_str(); }
    View GetView() const { return m_text; }
    size_t GetLength() const { return m_text.size(); }
    size_t GetByteSize() const { return (m_text.size() + 1) * sizeof(Char); } // With the terminator.
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }

    // Comparisons go by code unit.
    friend bool operator==(const CStringT& left, const CStringT& right) { return left.m_text == right.m_text; }
    friend bool operator==(const CStringT& left, const Char* right) { return left.GetView() == ViewOf(right); }
    friend bool operator<(const CStringT& left, const CStringT& right) { return left.m_text < right.m_text; }
    bool Contains(const Char* part) const { return m_text.find(ViewOf(part)) != View::npos; }

    // Letter case is that of A to Z, whatever locale the host has chosen.
    void MakeLower();
    void MakeUpper();

    // Replaces every occurrence, from left to right, and answers how many there were.
    size_t Replace(const Char* from, const Char* to);

    // Room for `length` characters and a terminator, to be filled in place. ReleaseBuffer then cuts at the first NUL.
    Char* GetBuffer(size_t length)
    {
        if (length > INT_MAX) {
            throw CAtlException(E_INVALIDARG);
        }
        m_text.resize(length);
        return m_text.data();
    }

    void ReleaseBuffer() { m_text.resize(std::min(m_text.find(Char{}), m_text.size())); }

    // printf with the Windows meanings: %s is a text of the format's own width, %I64u a 64-bit number.
    void FormatV(const Char* format, va_list arguments);

    template <class... Arguments>
    void Format(const Char* format, const Arguments&... arguments)
    {
        FormatScalars(format, AsScalar(arguments)...);
    }

private:
    static View ViewOf(const Char* text) { return text ? View(text) : View(); }

    template <class T>
    static auto AsScalar(const T& argument)
    {
        if constexpr (std::is_same_v<T, CStringT>) {
            return argument.GetString();
        } else {
            static_assert(std::is_scalar_v<std::decay_t<T>>);
            return argument;
        }
    }

    void FormatScalars(const Char* format, ...);

    std::basic_string<Char> m_text;
};

using CStringA = CStringT<char>;
using CStringW = CStringT<wchar_t>;

template <class... Arguments>
CStringW FormatString(const wchar_t* format, const Arguments&... arguments)
{
    CStringW text;
    text.Format(format, arguments...);
    return text;
}

// Orders two texts as if A to Z were a to z: negative, zero or positive.
int CompareNoCase(std::wstring_view left, std::wstring_view right);

inline bool EqualsNoCase(const wchar_t* left, const wchar_t* right)
{
    return CompareNoCase(left ? left : L"", right ? right : L"") == 0;
}

} // namespace vaq
