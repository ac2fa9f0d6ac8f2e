#pragma once

#include "foundation/system/qxSynchronize.h"

#include <atomic>

namespace vaq {

// Set by the entry function when the module is being unloaded because the process ends. The other threads are gone by
// then, perhaps with a lock held, and other DLLs have shut down: nothing outside the module may be called any more.
inline std::atomic<bool> g_processExiting;

// A module global that is made on first use and ended at unload: released if it is reference counted, else deleted.
template <class T>
class CSingleton : CNonCopyable
{
public:
    // An object that is deleted stays reachable meanwhile, for whatever its destructor sets off. One that is released
    // does not: a new reference to it would end it a second time.
    ~CSingleton()
    {
        m_ended = true;
        if (T* object = m_pObject; object && !g_processExiting) {
            if constexpr (requires { object->Release(); }) {
                m_pObject = nullptr;
                object->Release();
            } else {
                delete object;
            }
        }
        m_pObject = nullptr;
    }

    // `create` hands over a new object, or answers null; then so does this, and the next call tries again.
    template <class Create>
    T* Get(Create&& create)
    {
        if (!m_pObject && !m_ended) {
            const CScopedLock lock(m_lock);
            if (lock.IsLocked() && !m_pObject) {
                m_pObject = create();
            }
        }
        return m_pObject;
    }

private:
    CCriticalSection m_lock;
    std::atomic<T*> m_pObject = nullptr;
    std::atomic<bool> m_ended = false; // The globals that end after this one may still ask for it.
};

} // namespace vaq
