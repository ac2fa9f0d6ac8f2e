// The silo separates one installation's machine-wide state from that of others. It is named by the isolate.ini in this
// module's folder, or in the nearest folder above. It is read once; a failure is tried again by the next call.
#pragma once

#include "foundation/system/qxRegistry.h"

namespace vaq {

// Null without a silo. The texts stay valid until the module unloads.
const wchar_t* GetSiloId();
const wchar_t* GetSiloRegistryRoot(); // Under HKEY_LOCAL_MACHINE.

// KEY_WOW64_32KEY or 0: goes into the access mask of every key under the root.
REGSAM GetSiloRegistryView();

// Open or create `subKey` of the silo's root, in the silo's view. Without a silo they touch nothing.
// They answer the Win32 error.
DWORD OpenSiloKey(CRegistry& key, const wchar_t* subKey, REGSAM access);
DWORD CreateSiloKey(CRegistry& key, const wchar_t* subKey, REGSAM access, DWORD options);

} // namespace vaq
