#pragma once

#include "platform/qxString.h"

namespace vaq {

// The machine-wide settings of error reporting. Without their registry key, nothing is reported.
class CErrorClientOptions
{
public:
    void Reset() { *this = {}; }

    // False without a silo, or when memory ran out. A value that is missing or of another type keeps its default.
    bool Load();

    // Read afresh for each store file.
    static HRESULT GetMaxDumpsPerBucket(DWORD& limit);

    CStringW m_strProductName;
    CStringW m_strProductVersion;
    CStringW m_strDirectory; // The root of the bucket folders, with path tokens.
    bool m_bLogLogicalFailures = false;
    bool m_bDumpOnLogicalFailure = false;
    DWORD m_dwDumpType = MiniDumpNormal;
    bool m_bCallbackOnLogicalFailure = false;
    CStringW m_strLogicalFailureCallback; // The reporter program.
};

} // namespace vaq
