// The one place that includes the Windows headers.
#pragma once

#define WIN32_LEAN_AND_MEAN
#define PSAPI_VERSION 1 // The functions under their own names, as PSAPI.DLL exports them.
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include <windows.h>

#include <dbghelp.h>
#include <evntrace.h>
#include <ole2.h>
#include <psapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstddef>

// These are operations of the suite's interfaces too; the Windows functions are called by their W names.
#undef CreateEvent
#undef GetObject

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace vaq {

// The module that this code is linked into.
inline HMODULE GetThisModule()
{
    return reinterpret_cast<HMODULE>(&__ImageBase);
}

} // namespace vaq
