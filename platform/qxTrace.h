// Event tracing for Windows.
//
//     TRACE_ERROR("The key did not open", path, error);
//
// The description is for whoever reads the source; it is not sent and not even compiled in. A message carries the GUID
// of its source file, its line as the message number, and its arguments in binary. A trace point that is off costs one
// comparison and evaluates no argument.
#pragma once

#include "platform/qxWindows.h"

#include <atomic>
#include <initializer_list>
#include <string_view>
#include <type_traits>

namespace vaq::Trace {

inline constexpr GUID ControlGuid = {0x6B1F0C52, 0x93D7, 0x4E8A, {0xA4, 0x5C, 0x27, 0xE9, 0x0B, 0x7D, 0x31, 0xF6}};

enum class Level : UCHAR
{
    Critical = 1,
    Error,
    Warning,
    Information,
    Verbose,
};

// Registers the provider, and turns it on at once when the global logger is set to start with it.
void Register();
void Unregister();

// What a trace session does to the provider. Nothing is sent unless bit 0 of the flags is set.
void Enable(TRACEHANDLE logger, UCHAR level, ULONG flags);

// The highest level that is sent; 0 while tracing is off.
inline std::atomic<UCHAR> g_enabledLevel;

inline bool IsEnabled(Level level)
{
    return g_enabledLevel.load(std::memory_order_relaxed) >= static_cast<UCHAR>(level);
}

// The control GUID, with its first field replaced by the FNV-1a hash of the file's path within the project.
constexpr GUID HashMessageGuid(std::string_view file)
{
    GUID guid = ControlGuid;
    guid.Data1 = 0x811C9DC5;
    for (const char c : file) {
        guid.Data1 = (guid.Data1 ^ static_cast<UCHAR>(c)) * 0x01000193;
    }
    return guid;
}

// For a trace point, whose file is known when it is compiled.
consteval GUID MessageGuidOf(std::string_view file)
{
    return HashMessageGuid(file);
}

// One argument of a message.
struct Field
{
    const void* data;
    size_t size;
};

inline constexpr size_t kMaxFields = 6;

Field EncodeText(const wchar_t* text);
Field EncodeText(const char* text);

template <class T>
Field Encode(const T& argument)
{
    if constexpr (std::is_convertible_v<const T&, const wchar_t*> || std::is_convertible_v<const T&, const char*>) {
        return EncodeText(argument);
    } else {
        static_assert(std::is_trivially_copyable_v<T>);
        return {&argument, sizeof(T)};
    }
}

// Leaves the thread's last error as it was.
void SendFields(const GUID& file, USHORT line, std::initializer_list<Field> fields);

template <class... Arguments>
[[gnu::cold]] void Send(const GUID& file, USHORT line, const Arguments&... arguments)
{
    static_assert(sizeof...(arguments) <= kMaxFields);
    SendFields(file, line, {Encode(arguments)...});
}

} // namespace vaq::Trace

#define TRACE_AT(level, description, ...)                                                                              \
    do {                                                                                                               \
        static_assert(sizeof("" description) > 1);                                                                     \
        if (::vaq::Trace::IsEnabled(::vaq::Trace::Level::level)) [[unlikely]] {                                        \
            ::vaq::Trace::Send(::vaq::Trace::MessageGuidOf(__FILE__), __LINE__ __VA_OPT__(, ) __VA_ARGS__);            \
        }                                                                                                              \
    } while (false)

#define TRACE_ERROR(...) TRACE_AT(Error, __VA_ARGS__)
#define TRACE_WARNING(...) TRACE_AT(Warning, __VA_ARGS__)
#define TRACE_INFO(...) TRACE_AT(Information, __VA_ARGS__)
#define TRACE_VERBOSE(...) TRACE_AT(Verbose, __VA_ARGS__)
