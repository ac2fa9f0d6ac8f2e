// Reads store files back. The error client only writes them; this is the other half, which a reporter program needs.
#pragma once

#include "errorclient/qxKelErrorInstanceKey.h"
#include "sdk/qxCollections.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vaq::standin {

struct Attachment
{
    std::wstring name;
    std::wstring description;
    std::string bytes;
};

struct StoredReport
{
    // A text or a number of the instance; nothing when it has none under that key.
    std::optional<std::wstring> GetText(size_t key) const;
    std::optional<ULONGLONG> GetNumber(size_t key) const;

    CRefPtr<IKeyValueCollection> instance; // Keyed by ErrorInstanceKey.
    std::vector<std::pair<std::wstring, std::wstring>> extraData;
    std::vector<Attachment> attachments;
};

// Nothing when the file is damaged, holds no error instance, or is still being written.
std::optional<StoredReport> ReadReport(const std::wstring& path);

// The store files in all bucket folders of a report root, in the order of their paths.
std::vector<std::wstring> FindReports(const std::wstring& root);

} // namespace vaq::standin
