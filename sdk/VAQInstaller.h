// What the definitions installer gets from the engine's three exports, and the companion that the engine forwards to.
//
// The two managers are plain objects: no interface query, no reference count. Release ends them.
#pragma once

#include "sdk/qxCollections.h"

namespace vaq {

inline constexpr DWORD AUTH_RESULT_REFUSED = 104;
inline constexpr DWORD DEPLOY_RESULT_NO_CALLBACK = 124;

struct IAuthorizationManager
{
    virtual void SetPackageName(const wchar_t* name) = 0;
    virtual DWORD IsAuthorized() = 0; // 0, or AUTH_RESULT_REFUSED.
    virtual void Release() = 0;
    virtual void* Destroy(DWORD flags) = 0; // The deleting destructor: bit 0 frees the memory too.
};

struct IDeploymentManager
{
    virtual void SetPackageName(const wchar_t* name) = 0;
    virtual DWORD PassThrough(const wchar_t* text, DWORD value, bool flag) = 0;
    virtual DWORD Deploy(bool flag) = 0;
    virtual void Release() = 0;
    virtual DWORD DeployEx(bool flag, bool notifyFlag) = 0;
    virtual void* Destroy(DWORD flags) = 0;
};

// "CreateAuthorizationManager2Instance"; "CreateDeploymentManager2Instance" and "CreateDeploymentManager3Instance".
using CreateAuthorizationManagerFunction = IAuthorizationManager* (*)();
using CreateDeploymentManagerFunction = IDeploymentManager* (*)();

// The companion, VrDvCbk.dll.

inline constexpr GUID CLSID_DeploymentCallback = "{CAEF168E-60C5-4C27-9CA9-E76142E9FD96}"_guid;
inline constexpr GUID IID_IDeploymentCallback = "{0DEDD94B-9C8E-4AC0-894C-A93DDACA3745}"_guid;

// This table has no IBase operations. The object's IBase lies one pointer further on.
struct IDeploymentCallback
{
    virtual void SetPackageName(const wchar_t* name) = 0;
    virtual DWORD PassThrough(const wchar_t* text, DWORD value, bool flag) = 0;
    virtual DWORD Deploy(bool flag) = 0;
    RESERVED_SLOTS(3)
    virtual IKeyValueCollection* GetCallbackData() = 0; // Keyed by CallbackDataKey. Adds no reference.

    IBase* GetBase() { return reinterpret_cast<IBase*>(reinterpret_cast<void**>(this) + 1); }
    ULONGLONG Release() { return GetBase()->Release(); }
};

} // namespace vaq
