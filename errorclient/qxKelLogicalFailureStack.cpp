#include "errorclient/qxKelLogicalFailureAnalyzer.h"

#include "errorclient/qxKelErrorInstanceKey.h"
#include "foundation/base/qxResultMapping.h"

#include <span>

namespace vaq {
namespace {

// DbgHelp's own two callbacks know of no module until its symbol handler is initialised, and that is the host's to do.
void* CALLBACK FindFunctionEntry(HANDLE /*process*/, DWORD64 address)
{
    DWORD64 base = 0;
    return RtlLookupFunctionEntry(address, &base, nullptr);
}

DWORD64 CALLBACK FindModuleBase(HANDLE /*process*/, DWORD64 address)
{
    void* base = nullptr;
    return reinterpret_cast<DWORD64>(RtlPcToFileHeader(reinterpret_cast<void*>(address), &base));
}

} // namespace

// Answers the number of frames, of which the first is the one that the context was captured in.
size_t CLogicalFailureAnalyzer::WalkStack(CONTEXT context, std::array<const void*, kMaxFrames>& frames)
{
    STACKFRAME64 frame = {};
    frame.AddrPC = {context.Rip, 0, AddrModeFlat};
    frame.AddrFrame = {context.Rbp, 0, AddrModeFlat};
    frame.AddrStack = {context.Rsp, 0, AddrModeFlat};

    const CScopedLock lock(g_DbgHelpLock);
    size_t count = 0;
    while (count < frames.size() &&
           m_dbgHelp.StackWalk64(IMAGE_FILE_MACHINE_AMD64, GetCurrentProcess(), GetCurrentThread(), &frame, &context,
                                 nullptr, FindFunctionEntry, FindModuleBase, nullptr)) {
        frames[count++] = reinterpret_cast<const void*>(frame.AddrPC.Offset);
    }
    return count;
}

// Hashes module names and offsets, so that the same way gives the same hash wherever the modules are loaded.
HRESULT CLogicalFailureAnalyzer::ComputeStackHash(const CONTEXT& context, IKeyValueCollection& instance)
{
    std::array<const void*, kMaxFrames> frames;
    const size_t count = WalkStack(context, frames);
    RETURN_UNLESS(count != 0, E_INVALIDARG);
    RETURN_UNLESS(count > 1, E_UNEXPECTED);

    DWORD hash = 0;
    bool vendorModuleFound = false;
    for (const void* address : std::span(frames).subspan(1, count - 1)) {
        // A frame whose module cannot be named counts as belonging to none, like one that lies outside any.
        ModuleFacts module;
        GetModuleFromAddress(address, module);
        if (module.handle && !vendorModuleFound) {
            GetModuleVersionInfo(module);
        }
        if (module.IsVendors()) {
            RETURN_IF_FAILED(SetVendorModuleInfo(module, address, instance));
            vendorModuleFound = true;
        }
        hash = HashCodeLocation(module.name, module.OffsetOf(address), hash);
    }
    RETURN_UNLESS(instance.SetDWord(ErrorInstanceKey::StackHash, hash), E_OUTOFMEMORY);
    return S_OK;
}

} // namespace vaq
