#pragma once

#include "platform/qxNonCopyable.h"

#include <utility>

namespace vaq {

// Gives a variable another value for as long as this lives, and then the one that it had, however the scope is left.
template <class T>
class CScopedValue : CNonCopyable
{
public:
    CScopedValue(T& variable, T value) : m_variable(variable), m_outer(std::exchange(variable, std::move(value))) {}
    ~CScopedValue() { m_variable = std::move(m_outer); }

private:
    T& m_variable;
    T m_outer;
};

} // namespace vaq
