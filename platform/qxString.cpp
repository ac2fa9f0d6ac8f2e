#include "platform/qxString.h"

#include <algorithm>
#include <cstdio>

namespace vaq {
namespace {

template <class Char>
Char ToLower(Char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

template <class Char>
Char ToUpper(Char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<Char>(c - 'a' + 'A') : c;
}

// Given no buffer, each of these answers the characters that it needs. The formatters are the system runtime's:
// MinGW's own read %s as a narrow text even in a wide format.
int Print(char* buffer, size_t capacity, const char* format, va_list arguments)
{
    return buffer ? _vsnprintf(buffer, capacity, format, arguments) : _vscprintf(format, arguments);
}

int Print(wchar_t* buffer, size_t capacity, const wchar_t* format, va_list arguments)
{
    return buffer ? _vsnwprintf(buffer, capacity, format, arguments) : _vscwprintf(format, arguments);
}

int Transcode(char* buffer, int capacity, const wchar_t* text, UINT codePage)
{
    return WideCharToMultiByte(codePage, 0, text, -1, buffer, capacity, nullptr, nullptr);
}

int Transcode(wchar_t* buffer, int capacity, const char* text, UINT codePage)
{
    return MultiByteToWideChar(codePage, 0, text, -1, buffer, capacity);
}

} // namespace

template <class Char>
CStringT<Char> CStringT<Char>::Convert(const std::conditional_t<sizeof(Char) == 1, wchar_t, char>* text, UINT codePage)
{
    CStringT converted;
    if (text && *text) {
        const int size = Transcode(static_cast<Char*>(nullptr), 0, text, codePage);
        if (size <= 0 || Transcode(converted.GetBuffer(size - 1), size, text, codePage) != size) {
            throw CAtlException(HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION));
        }
    }
    return converted;
}

template <class Char>
void CStringT<Char>::MakeLower()
{
    std::ranges::transform(m_text, m_text.begin(), ToLower<Char>);
}

template <class Char>
void CStringT<Char>::MakeUpper()
{
    std::ranges::transform(m_text, m_text.begin(), ToUpper<Char>);
}

template <class Char>
size_t CStringT<Char>::Replace(const Char* from, const Char* to)
{
    const View pattern = ViewOf(from);
    if (pattern.empty()) {
        return 0;
    }
    std::basic_string<Char> replaced;
    View rest = m_text;
    size_t count = 0;
    for (size_t at = rest.find(pattern); at != View::npos; at = rest.find(pattern), ++count) {
        replaced.append(rest.substr(0, at)).append(ViewOf(to));
        rest.remove_prefix(at + pattern.size());
    }
    if (count != 0) {
        m_text.swap(replaced.append(rest));
    }
    return count;
}

// Formats into a text of its own, so that this one may be among the arguments.
template <class Char>
void CStringT<Char>::FormatV(const Char* format, va_list arguments)
{
    const int length = format ? Print(nullptr, 0, format, arguments) : -1;
    CStringT formatted;
    if (length < 0 || Print(formatted.GetBuffer(length), length, format, arguments) != length) {
        throw CAtlException(E_INVALIDARG);
    }
    *this = std::move(formatted);
}

template <class Char>
void CStringT<Char>::FormatScalars(const Char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    FormatV(format, arguments);
    va_end(arguments);
}

template class CStringT<char>;
template class CStringT<wchar_t>;

int CompareNoCase(std::wstring_view left, std::wstring_view right)
{
    const auto [l, r] = std::ranges::mismatch(left, right, {}, ToLower<wchar_t>, ToLower<wchar_t>);
    return (l == left.end() ? 0 : ToLower(*l) + 1) - (r == right.end() ? 0 : ToLower(*r) + 1);
}

} // namespace vaq
