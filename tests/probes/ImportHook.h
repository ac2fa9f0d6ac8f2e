#pragma once

#include "foundation/system/qxDynamicLibrary.h"

namespace vaq::test {

// For its lifetime, sends one module's calls of a system function to a replacement. Other modules are not affected, and
// the module under test needs no seam. Throws when the module does not import the function.
class CImportHook : CNonCopyable
{
public:
    template <class Function>
    CImportHook(HMODULE module, const char* name, Function* replacement)
        : m_pSlot(FindSlot(module, name)), m_pOriginal(Exchange(m_pSlot, reinterpret_cast<void*>(replacement)))
    {
    }

    ~CImportHook() { Exchange(m_pSlot, m_pOriginal); }

private:
    static void** FindSlot(HMODULE module, const char* name);
    static void* Exchange(void** slot, void* function);

    void** m_pSlot;
    void* m_pOriginal;
};

// The system's own function, for a replacement to call: its plain name would lead back to the replacement when the
// hooked module is the test program itself.
#define REAL(library, function) ::vaq::FindExport<decltype(&::function)>(GetModuleHandleW(L"" library), #function)

} // namespace vaq::test
