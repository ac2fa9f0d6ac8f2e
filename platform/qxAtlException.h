#pragma once

#include "platform/qxWindows.h"

namespace vaq {

// What the string classes throw when an operation fails for another reason than a lack of memory.
class CAtlException
{
public:
    explicit CAtlException(HRESULT hr) : m_hr(hr) {}

    HRESULT m_hr;
};

} // namespace vaq
