#pragma once

#include "foundation/base/qxObjectBase.h"

namespace vaq {

// The DLL lifetime manager as a library object. It has no state: all such objects share the module's one manager.
class CModuleLifetimeMgrImpl final : public CObject<IModuleLifetimeMgr>
{
public:
    // Null when memory ran out.
    static CRefPtr<IModuleLifetimeMgr> Create();

    LibResult CreateObjectFromModuleEx(HMODULE module, const GUID& objectId, const GUID& interfaceId, DWORD flags,
                                       void** object) override;
    LibResult CreateObjectFromModule(HMODULE module, const GUID& objectId, const GUID& interfaceId,
                                     void** object) override;
    LibResult CreateObjectFromPathExW(const wchar_t* path, const GUID& objectId, const GUID& interfaceId, DWORD flags,
                                      void** object) override;
    LibResult CreateObjectFromPathExA(const char* path, const GUID& objectId, const GUID& interfaceId, DWORD flags,
                                      void** object) override;
    LibResult CreateObjectFromPathW(const wchar_t* path, const GUID& objectId, const GUID& interfaceId,
                                    void** object) override;
    LibResult CreateObjectFromPathA(const char* path, const GUID& objectId, const GUID& interfaceId,
                                    void** object) override;
    LibResult OnObjectReleased(HMODULE module) override;
    LibResult OnObjectCreated(HMODULE module) override;
};

} // namespace vaq
