#include "foundation/system/qxImportTables.h"

// Binding against a library that did not load clears the slot.
#define BIND(function) Bind(#function, function)

namespace vaq {

bool CPsapiImports::Load()
{
    LoadFromSystemDirectory(L"PSAPI.DLL");
    BIND(EmptyWorkingSet);
    BIND(EnumDeviceDrivers);
    BIND(EnumPageFilesA);
    BIND(EnumPageFilesW);
    BIND(EnumProcesses);
    BIND(EnumProcessModules);
    BIND(GetDeviceDriverBaseNameA);
    BIND(GetDeviceDriverBaseNameW);
    BIND(GetDeviceDriverFileNameA);
    BIND(GetDeviceDriverFileNameW);
    BIND(GetMappedFileNameA);
    BIND(GetMappedFileNameW);
    BIND(GetModuleBaseNameA);
    BIND(GetModuleBaseNameW);
    BIND(GetModuleFileNameExA);
    BIND(GetModuleFileNameExW);
    BIND(GetModuleInformation);
    BIND(GetPerformanceInfo);
    BIND(GetProcessImageFileNameA);
    BIND(GetProcessImageFileNameW);
    BIND(GetProcessMemoryInfo);
    BIND(GetWsChanges);
    BIND(InitializeProcessForWsWatch);
    BIND(QueryWorkingSet);
    BIND(EnumProcessModulesEx);
    return IsLoaded();
}

bool CDbgHelpImports::Load()
{
    LoadFromSystemDirectory(L"DBGHELP.DLL");
    BIND(MiniDumpWriteDump);
    BIND(StackWalk64);
    BIND(SymFunctionTableAccess64);
    BIND(SymGetModuleBase64);
    BIND(UnDecorateSymbolName);
    BIND(UnDecorateSymbolNameW);
    return IsLoaded();
}

} // namespace vaq
