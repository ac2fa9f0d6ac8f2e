#pragma once

#include "engine/installer/VAQAppLocalCrt.h"
#include "foundation/base/qxExceptionInfo.h"

namespace vaq {

// The life of an object that the definitions installer owns alone. It runs on the installer's thread, without a lock.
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

    void* Destroy(DWORD flags) final
    {
        auto* object = static_cast<Object*>(this);
        object->~Object();
        if ((flags & kFreeMemory) != 0) {
            ::operator delete(object);
        }
        return object;
    }

private:
    static constexpr DWORD kFreeMemory = 1;
};

} // namespace vaq
