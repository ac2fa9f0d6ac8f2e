#pragma once

#include "platform/qxNonCopyable.h"

namespace vaq {

enum class Nesting
{
    Collections,
    Arrays,
};

// One step of a descent that stored bytes, or a container that holds itself, could otherwise drive until the stack
// overflows. The steps are counted per thread, since the descent leads through interfaces that carry no depth.
template <Nesting>
class CNestingLevel : CNonCopyable
{
public:
    static constexpr unsigned Limit = 128;

    CNestingLevel() { ++t_depth; }
    ~CNestingLevel() { --t_depth; }

    bool IsAllowed() const { return t_depth <= Limit; }

private:
    static inline thread_local unsigned t_depth = 0;
};

} // namespace vaq
