// The canary that the compiler places between a function's buffers and its return address. MinGW's own definition draws
// it from CryptoAPI, which loads a provider DLL: not something to do under the loader lock of someone else's process.

#include "platform/qxWindows.h"

#include <cstdint>

extern "C" {

std::uintptr_t __stack_chk_guard;

[[noreturn]] void __stack_chk_fail()
{
    __builtin_trap();
}

} // extern "C"

namespace {

[[gnu::constructor(101), gnu::no_stack_protector]] void ChooseCanary()
{
    constexpr std::uintptr_t kSpread = 0x9E3779B97F4A7C15;
    const std::uintptr_t seed = __builtin_readcyclecounter() ^ reinterpret_cast<std::uintptr_t>(vaq::GetThisModule());
    __stack_chk_guard = (seed + GetCurrentProcessId()) * kSpread;
}

} // namespace
