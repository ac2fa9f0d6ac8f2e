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
    // The object stays reachable while it ends, for whatever its destructor sets off.
    ~CSingleton()
    {
        if (T* object = m_pObject; object && !g_processExiting) {
            if constexpr (requires { object->Release(); }) {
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
        if (!m_pObject) {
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
};

} // namespace vaq
