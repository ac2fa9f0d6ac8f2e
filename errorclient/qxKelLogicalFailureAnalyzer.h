#pragma once

#include "errorclient/qxKelModuleFacts.h"
#include "foundation/system/qxImportTables.h"
#include "foundation/system/qxSynchronize.h"
#include "sdk/qxCollections.h"

#include <array>
#include <optional>

namespace vaq {

class CErrorInstanceStore;

// DbgHelp is not thread-safe. Held around every call into it.
extern CCriticalSection g_DbgHelpLock;

// What the reporting code says about its failure.
struct LogicalFailure
{
    const wchar_t* message;
    const void* codeAddress;
    std::array<DWORD, 3> values;
};

// Finds out where a failure happened: in which process and module, and by which way. It keeps DbgHelp loaded from
// Initialize until it is destroyed, and leaves the host's symbol state as it was.
//
// The frame that a context was captured in must still be alive. Operations may throw what allocation throws.
class CLogicalFailureAnalyzer
{
public:
    HRESULT Initialize();
    HRESULT Analyze(const CONTEXT& context, const LogicalFailure& failure, IKeyValueCollection& instance);

    // Attaches a minidump of the calling thread to the open store. This one throws nothing.
    HRESULT WriteDump(CErrorInstanceStore& store, DWORD dumpType, EXCEPTION_POINTERS exception);

private:
    static constexpr size_t kMaxFrames = 10;

    // Where in the instance the facts of one module go.
    struct ModuleKeys
    {
        size_t path;
        size_t name;
        size_t version;
        size_t linkTime;
        bool keepsEmptyTexts; // Else an empty path or name is left out, as an empty version always is.
    };

    static HRESULT SetModuleInfo(const ModuleFacts& module, const ModuleKeys& keys, IKeyValueCollection& instance);
    static HRESULT AnalyzeHostProcess(IKeyValueCollection& instance);
    HRESULT AnalyzeCallingModule(const void* codeAddress, IKeyValueCollection& instance);
    HRESULT SetVendorModuleInfo(const ModuleFacts& module, const void* address, IKeyValueCollection& instance);
    std::optional<GUID> GetPdbGuid(HMODULE module);

    size_t WalkStack(CONTEXT context, std::array<const void*, kMaxFrames>& frames);
    HRESULT ComputeStackHash(const CONTEXT& context, IKeyValueCollection& instance);

    HRESULT WriteMinidump(const wchar_t* path, DWORD dumpType, EXCEPTION_POINTERS& exception);

    CDbgHelpImports m_dbgHelp;
    CImageDirectoryImports m_imageDirectory;
    bool m_bInitialized = false;
};

} // namespace vaq
