#pragma once

#include "engine/installer/VAQAppLocalCrt.h"
#include "foundation/base/qxExceptionInfo.h"
#include "platform/qxNonCopyable.h"

#include <optional>

namespace vaq {

// The life of an object that the definitions installer owns alone. It runs on the installer's thread, without a lock.
//
// The installer may end the object from inside code that one of its operations calls: the companion, a component's
// notifier, the settings store. Ended there at once, it would take the companion's library away beneath that code and
// leave the operation's rest to a freed object. So each such operation is marked for as long as it runs, and an end
// that comes meanwhile, by Release or by Destroy, takes effect as the outermost marked operation returns, its work
// done.
template <class Object, class Interface>
class CPlainObject : public Interface
{
public:
    // Null when the runtime could not be loaded, or memory ran out. What was caught is recorded at the export that
    // called.
    static Interface* Create(std::source_location site = std::source_location::current())
    {
        if (const HRESULT hr = EnsureAppLocalCrt(); FAILED(hr)) {
            TRACE_ERROR("No runtime", hr);
            return nullptr;
        }
        return Guard(nullptr, [] { return new Object; }, site);
    }

    void Release() final { Destroy(kFreeMemory); }

    // The deleting destructor. Without the free bit the memory stays with the installer, which frees it itself. An end
    // asked for while one is pending adds nothing: the object ends once, as the first end said.
    void* Destroy(DWORD flags) final
    {
        auto* object = static_cast<Object*>(this);
        if (m_callsOut == 0) {
            End(object, flags);
        } else if (!m_pendingEnd) {
            m_pendingEnd = flags;
        }
        return object;
    }

protected:
    // Lives, as the first local, through an operation that calls code we do not own. Once it is gone the operation
    // must not touch the object: its result has to be made before.
    class CCallingOut : CNonCopyable
    {
    public:
        explicit CCallingOut(CPlainObject& object) : m_object(object) { ++m_object.m_callsOut; }

        ~CCallingOut()
        {
            if (--m_object.m_callsOut == 0 && m_object.m_pendingEnd) {
                End(static_cast<Object*>(&m_object), *m_object.m_pendingEnd);
            }
        }

    private:
        CPlainObject& m_object;
    };

private:
    static constexpr DWORD kFreeMemory = 1;

    // The destructor calls out too: an end from in there, of an object that is ending already, finds a call under way,
    // and so adds nothing.
    static void End(Object* object, DWORD flags)
    {
        static_cast<CPlainObject*>(object)->m_callsOut = 1;
        object->~Object();
        if ((flags & kFreeMemory) != 0) {
            ::operator delete(object);
        }
    }

    // The operations under way, one for each call from inside another; and the end that the installer asked for
    // meanwhile, by its flags.
    unsigned m_callsOut = 0;
    std::optional<DWORD> m_pendingEnd;
};

} // namespace vaq
