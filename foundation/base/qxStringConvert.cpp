#include "foundation/base/qxStringConvert.h"

#include <cstring>
#include <utility>

namespace vaq::StringConvert {
namespace {

template <class Char>
bool CopyToBuffer(const CStringT<Char>& source, Char* buffer, size_t& size)
{
    if (!buffer) {
        TRACE_ERROR("No buffer");
        size = 0;
        return false;
    }
    if (std::exchange(size, source.GetByteSize()) < source.GetByteSize()) {
        return false;
    }
    std::memcpy(buffer, source.GetString(), size);
    return true;
}

} // namespace

bool FormatV(CStringW& out, const wchar_t* format, va_list arguments)
{
    return !Attempt([&] { out.FormatV(format, arguments); }).HasException();
}

bool CopyToBufferW(const CStringW& source, wchar_t* buffer, size_t& size)
{
    return CopyToBuffer(source, buffer, size);
}

bool CopyToBufferA(const CStringA& source, char* buffer, size_t& size)
{
    return CopyToBuffer(source, buffer, size);
}

bool ToAnsi(const wchar_t* text, CStringA& out)
{
    return !Attempt([&] { out = CStringA::Convert(text, CP_ACP); }).HasException();
}

bool ToWide(const char* text, CStringW& out)
{
    return !Attempt([&] { out = CStringW::Convert(text, CP_ACP); }).HasException();
}

bool AssignA(const char* text, CStringA& out)
{
    return !Attempt([&] { out = text; }).HasException();
}

bool AssignW(const wchar_t* text, CStringW& out)
{
    return !Attempt([&] { out = text; }).HasException();
}

bool AppendPath(CStringW& base, const wchar_t* part)
{
    const std::wstring_view head = base.GetView().substr(0, base.GetView().find_last_not_of(L'\\') + 1);
    while (part && *part == L'\\') {
        ++part;
    }
    return !Attempt([&] { base = CStringW(head) + L"\\" + part; }).HasException();
}

} // namespace vaq::StringConvert
