#pragma once

#include "errorclient/qxKelErrorInstance.h"
#include "standins/reporter/ReportReader.h"
#include "tests/support/Test.h"

namespace vaq::test {

namespace Key = ErrorInstanceKey;

inline constexpr wchar_t kOptionsKey[] = L"Tarnwell\\Debug\\ErrorClient";

// An installation that stores reports, and starts no reporter.
class ReportFixture : public InstalledTest
{
protected:
    ReportFixture();

    template <class Value>
    void SetOption(const wchar_t* name, const Value& value)
    {
        m_installation.Write(kOptionsKey, name, value);
    }

    // These all fall into one bucket.
    static HRESULT Report(CErrorInstance& error, DWORD sampleRate = 1);
    static HRESULT Report(DWORD sampleRate = 1);

    // Reads the one report that the buckets hold, and deletes its file.
    StoredReport TakeReport();

    size_t CountInBuckets() const { return FindReports(m_root).size(); }
    static std::vector<std::wstring> FindTemporaryReports();

    const std::wstring m_root = m_installation.PathOf(L"Error Reports");
};

} // namespace vaq::test
