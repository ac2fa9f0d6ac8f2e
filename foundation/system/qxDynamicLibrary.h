#pragma once

#include "platform/qxNonCopyable.h"
#include "platform/qxWindows.h"

namespace vaq {

// An export of a loaded module, as the given type of function pointer. Null when either is missing.
template <class Function>
Function FindExport(HMODULE module, const char* name)
{
    return module && name ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// Owns one reference to a loaded module. Loading frees the one held before.
class CDynamicLibrary : CNonCopyable
{
public:
    explicit CDynamicLibrary(HMODULE module = nullptr) : m_hModule(module) {}
    ~CDynamicLibrary() { Free(); }

    bool Load(const wchar_t* path);
    bool LoadEx(const wchar_t* path); // Looks for the module's dependencies in its own folder first.

    // LoadEx from the system directory, so that no file planted elsewhere can stand in for a system library.
    bool LoadFromSystemDirectory(const wchar_t* fileName);

    void* GetProcAddress(const char* name) const;

    template <class Function>
    bool Bind(const char* name, Function*& function) const
    {
        function = reinterpret_cast<Function*>(GetProcAddress(name));
        return function != nullptr;
    }

    bool IsLoaded() const { return m_hModule != nullptr; }
    HMODULE GetHandle() const { return m_hModule; }

    void Attach(HMODULE module);
    HMODULE Detach();
    void Free() { Attach(nullptr); }

private:
    bool Hold(HMODULE module, const wchar_t* path);

    HMODULE m_hModule;
};

} // namespace vaq
