// The folders that store files go to. These may throw what allocation throws.
#pragma once

#include "platform/qxString.h"

namespace vaq {

bool PathExists(const wchar_t* path);

// S_FALSE when the folder holds as many store files as the options allow. Reports of the same moment may all find room.
HRESULT CheckBucketHasRoom(const CStringW& bucket);

// Its parent must exist.
HRESULT CreateBucketFolder(const CStringW& bucket);

HRESULT GetTempDirectory(CStringW& path);

// Whether this is a browser process that may write hardly anywhere but to its temporary folder. Found out once.
bool IsProtectedModeProcess();

} // namespace vaq
