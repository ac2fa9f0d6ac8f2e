#pragma once

#include "tests/probes/ImportHook.h"

#include <string>
#include <vector>

namespace vaq::test {

struct TracedMessage
{
    TRACEHANDLE logger;
    GUID file;
    USHORT line;
    std::string bytes; // The arguments, back to back.

    bool Contains(std::wstring_view text) const;
};

// Collects what one module hands to TraceMessage, which under Wine would go nowhere. One at a time.
class CTraceSpy
{
public:
    explicit CTraceSpy(HMODULE module = GetThisModule());

    // The messages since the last call.
    std::vector<TracedMessage> Take();

private:
    CImportHook m_hook;
};

// Gives this process a machine registry of its own in which the global logger starts with our provider, for as long as
// it lives: a module that registers its provider meanwhile traces at that level.
class CGlobalLogger : CNonCopyable
{
public:
    CGlobalLogger(DWORD level, DWORD flags = 1, DWORD start = 1);
    ~CGlobalLogger();

private:
    std::wstring m_path;
};

} // namespace vaq::test
