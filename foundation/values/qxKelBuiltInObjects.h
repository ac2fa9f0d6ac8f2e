#pragma once

#include "sdk/qxComponent.h"

#include <span>

namespace vaq {

struct BuiltInObject
{
    GUID objectId;
    CreatorFunction create;
};

// The value objects that every instance factory knows, in the order in which it registers them.
std::span<const BuiltInObject> GetBuiltInObjects();

// Registers those of the collections, the string and the memory block that the factory cannot create any more.
bool EnsureElementObjects(IInstanceFactory& factory);

} // namespace vaq
