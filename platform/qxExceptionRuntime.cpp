// Where the C++ runtime keeps an exception in flight. These definitions take the place of libstdc++'s, which do not
// suit a DLL in someone else's process: they reserve a 72 KB pool at every load and never give it back, and they end
// the process when a thread's first exception is the one that reports a lack of memory.

#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

// The runtime writes its own record right before the thrown object, and expects to find zeros there.
constexpr size_t kHeaderRoom = 256;

// Used when the heap has nothing left. A handler may run into a second exception while it still holds the first.
struct Reserve
{
    alignas(16) unsigned char bytes[kHeaderRoom + 64];
    bool taken;
};

thread_local Reserve t_reserves[4];

// The layout is fixed by the C++ ABI.
struct ExceptionGlobals
{
    void* caughtExceptions;
    unsigned int uncaughtExceptions;
};

thread_local ExceptionGlobals t_globals;

unsigned char* Allocate(size_t size)
{
    if (void* block = std::calloc(1, size)) {
        return static_cast<unsigned char*>(block);
    }
    for (Reserve& reserve : t_reserves) {
        if (!reserve.taken && size <= sizeof reserve.bytes) {
            reserve = {.bytes = {}, .taken = true};
            return reserve.bytes;
        }
    }
    std::terminate();
}

void Free(void* block)
{
    for (Reserve& reserve : t_reserves) {
        if (block == reserve.bytes) {
            reserve.taken = false;
            return;
        }
    }
    std::free(block);
}

} // namespace

namespace __cxxabiv1 {

struct __cxa_dependent_exception;

extern "C" void* __cxa_allocate_exception(size_t size) noexcept
{
    return Allocate(kHeaderRoom + size) + kHeaderRoom;
}

extern "C" void __cxa_free_exception(void* object) noexcept
{
    Free(static_cast<unsigned char*>(object) - kHeaderRoom);
}

extern "C" __cxa_dependent_exception* __cxa_allocate_dependent_exception() noexcept
{
    return reinterpret_cast<__cxa_dependent_exception*>(Allocate(kHeaderRoom));
}

extern "C" void __cxa_free_dependent_exception(__cxa_dependent_exception* record) noexcept
{
    Free(record);
}

extern "C" void* __cxa_get_globals() noexcept
{
    return &t_globals;
}

extern "C" void* __cxa_get_globals_fast() noexcept
{
    return &t_globals;
}

} // namespace __cxxabiv1
