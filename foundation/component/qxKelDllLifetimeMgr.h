#pragma once

#include "sdk/qxComponent.h"

namespace vaq {

// The way to the module's one CDllLifetimeMgrLocal, which is made on first use and ends at unload. While it cannot be
// made, every operation answers LIB_E_OUTOFMEMORY.
class CDllLifetimeMgr
{
public:
    static LibResult CreateObjectFromModule(HMODULE module, const GUID& objectId, const GUID& interfaceId, DWORD flags,
                                            void** object);
    static LibResult CreateObjectFromPath(const wchar_t* path, const GUID& objectId, const GUID& interfaceId,
                                          DWORD flags, IModuleLifetimeMgr* manager, void** object);
    static LibResult ReleaseModule(HMODULE module);
    static LibResult AddRefModule(HMODULE module);
    static LibResult UnloadUnused(HMODULE keep);
};

} // namespace vaq
