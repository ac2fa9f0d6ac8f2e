// The update client leaves one item for each update that it processed. These turn items into records for the host.
#pragma once

#include "platform/qxString.h"
#include "sdk/VAQSessionResult.h"
#include "sdk/qxCollections.h"

namespace vaq {

// Sorts the update client's status into an UpdateCategory and a code. False, with nothing written, for a status outside
// the known ranges; a status within them that has no code leaves `code` alone.
bool MapUpdateStatus(LONG status, DWORD* category, DWORD* code);

struct UpdateResultRecord
{
    // A property that the item lacks leaves its field empty or 0.
    void Fill(IKeyValueCollection* item);

    CStringW ItemDescription;
    LONG InstallResultCode = 0;
    LONG Criticality = 0;
    bool RebootRequired = false;
    CStringW Product;
    CStringW Version;
    CStringW Language;
    CStringW SequenceName;
    ULONGLONG SequenceNum = 0;
    CStringW FileName;
    ULONGLONG FileSize = 0;
    DWORD UpdateStatus = 0; // An UpdateCategory.
    DWORD UpdateSubStatus = 0;
    CStringW EntryId;
    CStringW ItemName;
    CStringW Moniker;
};

// A collection keyed by ResultRecordKey; and a list of them, which leaves out the items that fail.
HRESULT ResultToCollection(IKeyValueCollection* item, CRefPtr<IKeyValueCollection>& result);
HRESULT ResultListFromItems(IIndexValueCollection* items, CRefPtr<IIndexValueCollection>& results);

} // namespace vaq
