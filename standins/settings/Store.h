// What the objects of the stand-in settings store share. A settings key is a registry key below "Settings" in the silo,
// so its values outlast this DLL.
#pragma once

#include "foundation/system/qxRegistry.h"
#include "sdk/qxSettings.h"
#include "standins/common/StandIn.h"

#include <map>
#include <vector>

namespace vaq::standin {

// Cue, for a call whose usual answer is LIB_S_OK.
template <class... Arguments>
LibResult Ask(const wchar_t* format, const Arguments&... arguments)
{
    return Announce(FormatString(format, arguments...), nullptr, LIB_S_OK);
}

// Whether the stage has hidden this interface, if it is one of the optional ones.
bool IsHidden(const GUID& interfaceId);

template <class... Interfaces>
class CHidingObject : public CObject<Interfaces...>
{
public:
    LibResult QueryInterface(const GUID& interfaceId, void** object) override
    {
        *object = nullptr;
        return IsHidden(interfaceId) ? LIB_E_NOINTERFACE : CObject<Interfaces...>::QueryInterface(interfaceId, object);
    }
};

LibResult ResultOf(DWORD error);
LibResult OpenKey(CRegistry& key, const wchar_t* path);
LibResult DeleteKey(const wchar_t* path);
std::vector<CStringW> ListSubKeys(CRegistry& key);

// Fills a caller's buffer, or tells how many characters that takes.
LibResult CopyText(const CStringW& text, wchar_t* buffer, DWORD* characters);

struct Value
{
    DWORD type = REG_NONE;
    std::string bytes;
};

struct NameOrder
{
    bool operator()(const CStringW& left, const CStringW& right) const
    {
        return CompareNoCase(left.GetView(), right.GetView()) < 0;
    }
};

// What has been set on a key object.
struct Changes
{
    // Writes the values, and creates the key if need be.
    LibResult Store() const;

    CStringW path;
    std::map<CStringW, Value, NameOrder> values;
};

// How the store knows a key object of its own when it is put back.
struct IChanges : IBase
{
    static constexpr GUID Ids[] = {"{5D0C7E14-6B92-4A3F-8E57-C1F94B20A6D8}"_guid};

    virtual const Changes& GetChanges() = 0;
};

// The end of CreateSettings and GetSettings, given the stage's answer.
LibResult HandOutKey(LibResult answer, const wchar_t* path, bool mustExist, ISettings** key);

} // namespace vaq::standin
