// What every stand-in shares: the two exports, the class factory, and the way to the stage.
//
// All calls are scripted by one convention. A failure code makes the call fail, whatever its result type. S_FALSE makes
// it succeed with the lesser answer: no object, or "no". Each stand-in also announces "Load()" and "CreateInstance()".
#pragma once

#include "foundation/base/qxObjectBase.h"
#include "sdk/qxCollections.h"
#include "standins/common/IStage.h"

#include <span>

namespace vaq::standin {

// Defined by each stand-in: the factory of an object id that it serves, or null.
CRefPtr<IFactory> FindFactory(const GUID& objectId);

// Announces "<this DLL's base name>.<call>" with the object that came with it, and gives the answer.
LONG Announce(const wchar_t* call, IBase* object = nullptr, LONG usual = S_OK);

template <class... Arguments>
LONG Cue(const wchar_t* format, const Arguments&... arguments)
{
    return Announce(FormatString(format, arguments...));
}

// The object that the program provides for "<this DLL's base name>.<name>", or null.
CRefPtr<IBase> Fetch(const wchar_t* name);

// The object under a key, or null. The stand-ins stay clear of the values room, which would make them far heavier.
template <class Interface>
CRefPtr<Interface> ObjectAt(IValueCollection* collection, size_t key)
{
    CRefPtr<IBase> object;
    return collection && collection->GetObject(key, object.Put()) ? Query<Interface>(object) : nullptr;
}

// The end of a call that answers yes or no.
inline LONG YesOrNo(LONG answer, bool* yes)
{
    *yes = answer == S_OK;
    return FAILED(answer) ? answer : S_OK;
}

// The end of a call that hands out a new object, given the stage's answer to it.
template <class Object, class Interface, class... Arguments>
LONG HandOut(LONG answer, Interface** object, Arguments&&... arguments)
{
    *object = nullptr;
    if (FAILED(answer) || answer == S_FALSE) {
        return answer;
    }
    *object = NewObject<Object>(std::forward<Arguments>(arguments)...).Detach();
    return *object ? answer : E_OUTOFMEMORY;
}

template <class Object>
class CFactoryOf final : public CObject<IFactory2>
{
public:
    LibResult CreateInstance(const GUID& interfaceId, void** object) override
    {
        return CreateInstanceEx(interfaceId, object, nullptr);
    }

    LibResult CreateInstanceEx(const GUID& interfaceId, void** object, IModuleLifetimeMgr* manager) override
    {
        if (const LONG answer = Cue(L"CreateInstance()"); answer != S_OK) {
            *object = nullptr;
            return FAILED(answer) ? answer : LIB_S_OK;
        }
        return CreateInstanceOf<Object>(interfaceId, object, manager);
    }
};

// FindFactory for one class.
template <class Object>
CRefPtr<IFactory> FactoryIf(bool idMatches)
{
    return idMatches ? NewObject<CFactoryOf<Object>>() : nullptr;
}

// FindFactory for several.
struct ServedClass
{
    GUID objectId;
    CRefPtr<IFactory> (*factoryIf)(bool);
};

template <class Object>
constexpr ServedClass Serve(const GUID& objectId)
{
    return {objectId, FactoryIf<Object>};
}

inline CRefPtr<IFactory> FactoryAmong(std::span<const ServedClass> classes, const GUID& objectId)
{
    const auto served = std::ranges::find_if(classes, [&](const ServedClass& c) { return c.objectId == objectId; });
    return served != classes.end() ? served->factoryIf(true) : nullptr;
}

} // namespace vaq::standin
