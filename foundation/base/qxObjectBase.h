#pragma once

#include "foundation/base/qxExceptionInfo.h"
#include "platform/qxNonCopyable.h"
#include "sdk/qxComponent.h"

#include <algorithm>
#include <atomic>

namespace vaq {

// The live objects of this module.
extern std::atomic<DWORD> g_objectCount;

// The module's instance factory, made on first use. Adds no reference; null when it could not be made.
// It is defined with the component services, and declared here because loading a collection needs it.
IInstanceFactory* GetInstanceFactory();

// The life of a library object: its reference count, and the manager that wants to hear of its death.
class CObjectBase : CNonCopyable
{
public:
    // A class factory discards the new object when this fails.
    virtual LibResult FinalConstruct() { return LIB_S_OK; }

    IModuleLifetimeMgr* GetLifetimeManager() const { return m_spLifetimeManager; }
    void SetLifetimeManager(IModuleLifetimeMgr* manager);
    LibResult AttachLifetimeManager(IModuleLifetimeMgr* manager);

protected:
    CObjectBase() { ++g_objectCount; }
    virtual ~CObjectBase();

    // Runs when the last reference has gone, before the destructor.
    virtual void FinalRelease() {}

    ULONGLONG AddReference() { return ++m_referenceCount; }
    ULONGLONG ReleaseReference();

private:
    std::atomic<ULONGLONG> m_referenceCount = 0;
    CRefPtr<IModuleLifetimeMgr> m_spLifetimeManager;
};

// A library object with the given interfaces. It answers their ids, and IID_IBase with the primary one.
template <class Primary, class... Others>
class CObject : public IWithLifetime<Primary>, public Others..., public CObjectBase
{
public:
    LibResult QueryInterface(const GUID& interfaceId, void** object) override
    {
        if (!object) {
            return LIB_E_INVALIDARG;
        }
        *object = interfaceId == IID_IBase ? AsBase() : nullptr;
        if (!*object && !Offer<Primary>(interfaceId, object) && !(Offer<Others>(interfaceId, object) || ...)) {
            return LIB_E_NOINTERFACE;
        }
        AddReference();
        return LIB_S_OK;
    }

    ULONGLONG AddRef() final { return AddReference(); }
    ULONGLONG Release() final { return ReleaseReference(); }

    IModuleLifetimeMgr* GetLifetimeManager() final { return CObjectBase::GetLifetimeManager(); }
    void SetLifetimeManager(IModuleLifetimeMgr* manager) final { CObjectBase::SetLifetimeManager(manager); }
    LibResult AttachLifetimeManager(IModuleLifetimeMgr* manager) final
    {
        return CObjectBase::AttachLifetimeManager(manager);
    }

    IBase* AsBase() { return static_cast<Primary*>(this); }

private:
    template <class Interface>
    bool Offer(const GUID& interfaceId, void** object)
    {
        if (std::find(std::begin(Interface::Ids), std::end(Interface::Ids), interfaceId) == std::end(Interface::Ids)) {
            return false;
        }
        *object = static_cast<Interface*>(this);
        return true;
    }
};

// A new object with one reference, or null when memory ran out.
template <class Object, class... Arguments>
CRefPtr<Object> NewObject(Arguments&&... arguments)
{
    return Guard(nullptr, [&] { return CRefPtr<Object>(new Object(std::forward<Arguments>(arguments)...)); });
}

// What a class factory does for IFactory2::CreateInstanceEx with an object that it has just made, which `*object`
// (already null) is to receive. The manager, if any, has counted the birth itself.
template <class Object>
LibResult HandOutInstance(const CRefPtr<Object>& created, const GUID& interfaceId, void** object,
                          IModuleLifetimeMgr* manager)
{
    LibResult result = created->FinalConstruct();
    if (SUCCEEDED(result)) {
        result = created->QueryInterface(interfaceId, object);
    }
    if (SUCCEEDED(result)) {
        created->SetLifetimeManager(manager);
    }
    return result;
}

// The whole of IFactory2::CreateInstanceEx.
template <class Object, class... Arguments>
LibResult CreateInstanceOf(const GUID& interfaceId, void** object, IModuleLifetimeMgr* manager,
                           Arguments&&... arguments)
{
    if (!object) {
        return LIB_E_INVALIDARG;
    }
    *object = nullptr;
    const CRefPtr<Object> created = NewObject<Object>(std::forward<Arguments>(arguments)...);
    return created ? HandOutInstance(created, interfaceId, object, manager) : LIB_E_OUTOFMEMORY;
}

} // namespace vaq
