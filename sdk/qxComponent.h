// How objects are made: class factories, the two exports of a component DLL, and the services that load such DLLs.
#pragma once

#include "sdk/qxBase.h"

namespace vaq {

inline constexpr GUID IID_IFactory = "{00000001-0000-0000-0000-000000000000}"_guid;
inline constexpr GUID IID_IFactory2 = "{AE9A53F3-AF14-4C9D-A26E-77B5D287A9CF}"_guid;
inline constexpr GUID IID_IModuleLifetimeMgr = "{8F7C6659-5B5E-4905-AF2C-30633FD62B1A}"_guid;
inline constexpr GUID IID_IInstanceFactory = "{88E4C84C-092E-4A86-B8CA-4C3611B9A31E}"_guid;
inline constexpr GUID IID_IInstanceFactory2 = "{89A94F96-90E0-4B03-8DF2-1248E42CEE96}"_guid;

namespace LoadFlag {
enum : DWORD
{
    VerifyTrust = 1,    // Let the trust verifier see the file first.
    VerifierSwitch = 2, // Handed to the verifier before the check.
};
} // namespace LoadFlag

// Creates objects in DLLs that it loads on demand, and hears of their births and deaths so that it can free the DLLs.
struct IModuleLifetimeMgr : IBase
{
    static constexpr GUID Ids[] = {IID_IModuleLifetimeMgr};

    virtual LibResult CreateObjectFromModuleEx(HMODULE module, const GUID& objectId, const GUID& interfaceId,
                                               DWORD flags, void** object) = 0;
    virtual LibResult CreateObjectFromModule(HMODULE module, const GUID& objectId, const GUID& interfaceId,
                                             void** object) = 0;
    virtual LibResult CreateObjectFromPathExW(const wchar_t* path, const GUID& objectId, const GUID& interfaceId,
                                              DWORD flags, void** object) = 0;
    virtual LibResult CreateObjectFromPathExA(const char* path, const GUID& objectId, const GUID& interfaceId,
                                              DWORD flags, void** object) = 0;
    virtual LibResult CreateObjectFromPathW(const wchar_t* path, const GUID& objectId, const GUID& interfaceId,
                                            void** object) = 0;
    virtual LibResult CreateObjectFromPathA(const char* path, const GUID& objectId, const GUID& interfaceId,
                                            void** object) = 0;
    virtual LibResult OnObjectReleased(HMODULE module) = 0;
    virtual LibResult OnObjectCreated(HMODULE module) = 0;

    LibResult CreateObjectFromPath(const wchar_t* path, const GUID& objectId, const GUID& interfaceId, DWORD flags,
                                   void** object)
    {
        return CreateObjectFromPathExW(path, objectId, interfaceId, flags, object);
    }

    LibResult CreateObjectFromPath(const wchar_t* path, const GUID& objectId, const GUID& interfaceId, void** object)
    {
        return CreateObjectFromPathW(path, objectId, interfaceId, object);
    }
};

// The three slots that follow the primary interface of every library object.
template <class Primary>
struct IWithLifetime : Primary
{
    // Adds no reference.
    virtual IModuleLifetimeMgr* GetLifetimeManager() = 0;
    // The manager will hear of the object's death. The caller has counted its birth.
    virtual void SetLifetimeManager(IModuleLifetimeMgr* manager) = 0;
    // The manager hears of the object's birth now, and later of its death.
    virtual LibResult AttachLifetimeManager(IModuleLifetimeMgr* manager) = 0;
};

struct IFactory : IBase
{
    static constexpr GUID Ids[] = {IID_IFactory};

    virtual LibResult CreateInstance(const GUID& interfaceId, void** object) = 0;
};

struct IFactory2 : IFactory
{
    static constexpr GUID Ids[] = {IID_IFactory2, IID_IFactory};

    virtual LibResult CreateInstanceEx(const GUID& interfaceId, void** object, IModuleLifetimeMgr* manager) = 0;
};

// The exports "GetFactory" and "GetObjectCount".
using GetFactoryFunction = LibResult (*)(const GUID& objectId, IFactory** factory);
using GetObjectCountFunction = DWORD (*)();

// Answers a new object with one reference, or null.
using CreatorFunction = IBase* (*)();

// Creates objects by object id. Registering an id again with the same source counts up; Unregister counts down.
struct IInstanceFactory : IBase
{
    static constexpr GUID Ids[] = {IID_IInstanceFactory, IID_IInstanceFactory2};

    virtual LibResult RegisterViaLifetimeMgr(const GUID& objectId, const wchar_t* path, IModuleLifetimeMgr* manager,
                                             DWORD flags) = 0;
    virtual LibResult RegisterModule(const GUID& objectId, HMODULE module) = 0;
    virtual LibResult RegisterDll(const GUID& objectId, const wchar_t* path) = 0;
    virtual LibResult RegisterModuleExport(const GUID& objectId, HMODULE module, const char* exportName) = 0;
    virtual LibResult RegisterDllExport(const GUID& objectId, const wchar_t* path, const char* exportName) = 0;
    virtual LibResult RegisterCreator(const GUID& objectId, CreatorFunction creator) = 0;
    virtual LibResult Unregister(const GUID& objectId) = 0;
    virtual LibResult CreateInstance(const GUID& objectId, const GUID& interfaceId, void** object) = 0;
    virtual bool CanCreate(const GUID& objectId) = 0;
    virtual LibResult RegisterFromRepository(const GUID& objectId, IModuleLifetimeMgr* manager, DWORD flags) = 0;
    virtual bool IsRegistered(const GUID& objectId) = 0;
};

} // namespace vaq
