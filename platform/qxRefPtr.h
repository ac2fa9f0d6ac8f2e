#pragma once

#include <concepts>
#include <cstddef>
#include <utility>

namespace vaq {

// Holds one reference to an object that has AddRef and Release: a library object or a COM object.
template <class T>
class CRefPtr
{
public:
    CRefPtr() = default;
    CRefPtr(std::nullptr_t) {}

    // Adds a reference of its own. To take over the caller's, see Adopt.
    CRefPtr(T* object) : m_p(object)
    {
        if (m_p) {
            m_p->AddRef();
        }
    }

    CRefPtr(const CRefPtr& other) : CRefPtr(other.m_p) {}
    CRefPtr(CRefPtr&& other) noexcept : m_p(other.Detach()) {}

    template <std::derived_from<T> Derived>
    CRefPtr(CRefPtr<Derived> other) : m_p(other.Detach())
    {
    }

    ~CRefPtr() { Reset(); }

    CRefPtr& operator=(CRefPtr other) noexcept
    {
        std::swap(m_p, other.m_p);
        return *this;
    }

    operator T*() const { return m_p; }
    T* operator->() const { return m_p; }
    T* Get() const { return m_p; }

    // The pointer is cleared before the object hears of it, so a destructor that calls back finds nothing stale.
    void Attach(T* object)
    {
        if (T* previous = std::exchange(m_p, object)) {
            previous->Release();
        }
    }

    void Reset() { Attach(nullptr); }
    [[nodiscard]] T* Detach() { return std::exchange(m_p, nullptr); }

    // For an out-argument: lets go of what is held, and receives the reference that the callee hands out.
    T** Put()
    {
        Reset();
        return &m_p;
    }

    void** PutVoid() { return reinterpret_cast<void**>(Put()); }

private:
    T* m_p = nullptr;
};

// Takes over the reference that a creator returned.
template <class T>
CRefPtr<T> Adopt(T* object)
{
    CRefPtr<T> owner;
    owner.Attach(object);
    return owner;
}

} // namespace vaq
