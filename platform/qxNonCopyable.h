#pragma once

namespace vaq {

// The base of classes that own something which cannot be duplicated.
class CNonCopyable
{
public:
    CNonCopyable(const CNonCopyable&) = delete;
    CNonCopyable& operator=(const CNonCopyable&) = delete;

protected:
    CNonCopyable() = default;
    ~CNonCopyable() = default;
};

} // namespace vaq
