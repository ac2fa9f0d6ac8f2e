#include "tests/probes/ImportHook.h"

#include <stdexcept>
#include <string>

namespace vaq::test {
namespace {

template <class T>
T* At(HMODULE module, ULONGLONG offset)
{
    return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(module) + offset);
}

} // namespace

// The linker aligns the import tables to four bytes only.
[[clang::no_sanitize("alignment")]] void** CImportHook::FindSlot(HMODULE module, const char* name)
{
    const auto* headers = At<IMAGE_NT_HEADERS>(module, At<IMAGE_DOS_HEADER>(module, 0)->e_lfanew);
    const DWORD directory = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    for (auto* library = At<IMAGE_IMPORT_DESCRIPTOR>(module, directory); library->Name != 0; ++library) {
        void** slot = At<void*>(module, library->FirstThunk);
        for (auto* entry = At<ULONGLONG>(module, library->OriginalFirstThunk); *entry != 0; ++entry, ++slot) {
            if (!IMAGE_SNAP_BY_ORDINAL(*entry) && std::string_view(At<char>(module, *entry + sizeof(WORD))) == name) {
                return slot;
            }
        }
    }
    throw std::runtime_error(std::string("The module does not import ") + name);
}

[[clang::no_sanitize("alignment")]] void* CImportHook::Exchange(void** slot, void* function)
{
    DWORD protection = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
    void* previous = InterlockedExchangePointer(slot, function);
    VirtualProtect(slot, sizeof *slot, protection, &protection);
    return previous;
}

} // namespace vaq::test
