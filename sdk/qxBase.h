// The root of the component model.
//
// The order of an interface's virtual functions is a promise to code that another compiler built. So an interface has
// no data, no virtual destructor and no two virtual functions of one name; a slot that we never call is named after
// its number.
//
// Each interface lists in `Ids` the interface ids that it answers to. The first is the one to ask for.
#pragma once

#include "platform/qxRefPtr.h"
#include "sdk/qxResults.h"

#include <string_view>

namespace vaq {

// "{01234567-89AB-CDEF-0123-456789ABCDEF}"_guid
consteval GUID operator""_guid(const char* text, size_t length)
{
    const auto hex = [digits = std::string_view(text, length)](size_t offset, size_t count) {
        DWORD value = 0;
        for (const char c : digits.substr(offset, count)) {
            value = value * 16 + (c <= '9' ? c - '0' : c - 'A' + 10);
        }
        return value;
    };
    GUID guid = {hex(1, 8), static_cast<WORD>(hex(10, 4)), static_cast<WORD>(hex(15, 4)), {}};
    for (size_t i = 0; i < 8; ++i) {
        guid.Data4[i] = static_cast<BYTE>(hex((i < 2 ? 20 : 21) + 2 * i, 2));
    }
    return guid;
}

inline constexpr GUID IID_IBase = {};

struct IBase
{
    static constexpr GUID Ids[] = {IID_IBase};

    virtual LibResult QueryInterface(const GUID& interfaceId, void** object) = 0;
    virtual ULONGLONG AddRef() = 0;
    virtual ULONGLONG Release() = 0;
};

// Null when the object is null or lacks the interface.
template <class Interface>
CRefPtr<Interface> Query(IBase* object)
{
    CRefPtr<Interface> answer;
    if (object && FAILED(object->QueryInterface(Interface::Ids[0], answer.PutVoid()))) {
        return nullptr;
    }
    return answer;
}

} // namespace vaq

// RESERVED_SLOTS(4, 5) declares Reserved4 and Reserved5, for up to ten slots at a time. They have bodies so that an
// implementation of the interface need not mention them.
#define RESERVED_SLOTS(...) RESERVED_SLOTS_(__VA_ARGS__, , , , , , , , , , )
#define RESERVED_SLOTS_(a, b, c, d, e, f, g, h, i, j, ...)                                                             \
    RESERVED_PAIR_(a, b) RESERVED_PAIR_(c, d) RESERVED_PAIR_(e, f) RESERVED_PAIR_(g, h) RESERVED_PAIR_(i, j)
#define RESERVED_PAIR_(a, b) RESERVED_SLOT_(a) RESERVED_SLOT_(b)
#define RESERVED_SLOT_(...) __VA_OPT__(virtual void Reserved##__VA_ARGS__(){})
