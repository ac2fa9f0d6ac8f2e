// The trust verifier, qxVrTrst.dll.
#pragma once

#include "sdk/qxBase.h"

namespace vaq {

inline constexpr GUID CLSID_FileTrust = "{04987BF2-4B33-44BD-A1D3-A1FA04E3B623}"_guid;
inline constexpr GUID IID_IFileTrust = "{26284C8D-34E3-4086-AAE7-B50070C2854F}"_guid;

// The verifier object as it is created: its object id is its interface id too.
struct ITrustVerifier : IBase
{
    static constexpr GUID Ids[] = {CLSID_FileTrust};

    virtual void SetSwitch(bool on) = 0;
};

struct IFileTrust : IBase
{
    static constexpr GUID Ids[] = {IID_IFileTrust};

    static constexpr DWORD Opened = 1;     // The answer of Open when the verifier can be used.
    static constexpr DWORD CheckKind = 3;  // What every caller passes to CheckFile.
    static constexpr DWORD NotTrusted = 3; // The one answer of CheckFile that refuses the file.

    virtual DWORD Open(bool on) = 0;
    RESERVED_SLOTS(4)
    virtual DWORD CheckFile(const wchar_t* path, DWORD kind) = 0;
    RESERVED_SLOTS(6, 7, 8, 9, 10, 11, 12, 13)
    virtual void SetCheckOption(bool on) = 0;
};

} // namespace vaq
