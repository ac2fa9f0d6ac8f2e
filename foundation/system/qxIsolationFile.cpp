#include "foundation/system/qxIsolationFile.h"

#include "foundation/system/qxFile.h"
#include "platform/qxString.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vaq {
namespace {

using Text = std::wstring_view;

constexpr Text kLineEnd = L"\r\n";
constexpr Text kSectionHeader = L"[isolation";
constexpr std::string_view kByteOrderMark = "\xFF\xFE";
constexpr size_t kLineCapacity = 2047;

// Empty when the file is missing or unreadable.
CStringW ReadText(const wchar_t* path)
{
    CFile file;
    ULONGLONG size = 0;
    CStringA bytes;
    if (!file.Open(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL) ||
        !file.GetSize(&size) || size >= MAXDWORD || !file.Read(bytes.GetBuffer(size), static_cast<DWORD>(size))) {
        return {};
    }

    CStringW text;
    if (size > kByteOrderMark.size() && bytes.GetView().starts_with(kByteOrderMark)) {
        const size_t length = (size - kByteOrderMark.size()) / sizeof(wchar_t);
        std::memcpy(text.GetBuffer(length), bytes.GetString() + kByteOrderMark.size(), length * sizeof(wchar_t));
    } else if (std::mbstowcs(text.GetBuffer(size), bytes, size) == static_cast<size_t>(-1)) {
        return {};
    }
    text.ReleaseBuffer();
    return text;
}

Text Trim(Text text)
{
    text.remove_prefix(std::min(text.find_first_not_of(L" \t"), text.size()));
    return text.substr(0, text.find_last_not_of(L" \t") + 1);
}

bool BeginsWith(Text line, Text beginning)
{
    return CompareNoCase(line.substr(0, beginning.size()), beginning) == 0;
}

Text FindValue(Text rest, Text key)
{
    bool inSection = false;
    size_t longestLine = kLineCapacity;
    while (!rest.empty()) {
        // A last line without an end may be no longer than the longest before it.
        const size_t end = rest.find(kLineEnd);
        longestLine = end == Text::npos ? longestLine : std::max(longestLine, end);
        const Text line = Trim(rest.substr(0, std::min(end, longestLine)));
        rest = end == Text::npos ? Text() : rest.substr(end + kLineEnd.size());

        if (line.empty() || line.front() == L';' || line.front() == L'#') {
            continue;
        }
        if (!inSection) {
            inSection = BeginsWith(line, kSectionHeader);
        } else if (BeginsWith(line, key)) {
            const size_t equals = line.find(L'=');
            const Text value = equals == Text::npos ? Text() : line.substr(equals + 1);
            return Trim(value.substr(0, value.find(L'\r')));
        }
    }
    return {};
}

} // namespace

DWORD ReadIsolationValue(const wchar_t* key, const wchar_t* defaultValue, wchar_t* buffer, DWORD bufferSize,
                         const wchar_t* file)
{
    if (!buffer || bufferSize == 0) {
        return 0;
    }
    const CStringW text = ReadText(file);
    Text value = FindValue(text.GetView(), Trim(key));
    if (value.empty()) {
        value = defaultValue ? defaultValue : L"";
    }
    const size_t length = value.copy(buffer, bufferSize - 1);
    buffer[length] = L'\0';
    return static_cast<DWORD>(length);
}

} // namespace vaq
