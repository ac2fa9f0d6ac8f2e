// System libraries that are bound at run time, so that a host which never needs them never loads them.
//
// Load answers whether the library is loaded. An entry point that it lacks stays null: test those you use.
#pragma once

#include "foundation/system/qxDynamicLibrary.h"

namespace vaq {

class CPsapiImports : public CDynamicLibrary
{
public:
    bool Load();

    decltype(&::EmptyWorkingSet) EmptyWorkingSet = nullptr;
    decltype(&::EnumDeviceDrivers) EnumDeviceDrivers = nullptr;
    decltype(&::EnumPageFilesA) EnumPageFilesA = nullptr;
    decltype(&::EnumPageFilesW) EnumPageFilesW = nullptr;
    decltype(&::EnumProcesses) EnumProcesses = nullptr;
    decltype(&::EnumProcessModules) EnumProcessModules = nullptr;
    decltype(&::GetDeviceDriverBaseNameA) GetDeviceDriverBaseNameA = nullptr;
    decltype(&::GetDeviceDriverBaseNameW) GetDeviceDriverBaseNameW = nullptr;
    decltype(&::GetDeviceDriverFileNameA) GetDeviceDriverFileNameA = nullptr;
    decltype(&::GetDeviceDriverFileNameW) GetDeviceDriverFileNameW = nullptr;
    decltype(&::GetMappedFileNameA) GetMappedFileNameA = nullptr;
    decltype(&::GetMappedFileNameW) GetMappedFileNameW = nullptr;
    decltype(&::GetModuleBaseNameA) GetModuleBaseNameA = nullptr;
    decltype(&::GetModuleBaseNameW) GetModuleBaseNameW = nullptr;
    decltype(&::GetModuleFileNameExA) GetModuleFileNameExA = nullptr;
    decltype(&::GetModuleFileNameExW) GetModuleFileNameExW = nullptr;
    decltype(&::GetModuleInformation) GetModuleInformation = nullptr;
    decltype(&::GetPerformanceInfo) GetPerformanceInfo = nullptr;
    decltype(&::GetProcessImageFileNameA) GetProcessImageFileNameA = nullptr;
    decltype(&::GetProcessImageFileNameW) GetProcessImageFileNameW = nullptr;
    decltype(&::GetProcessMemoryInfo) GetProcessMemoryInfo = nullptr;
    decltype(&::GetWsChanges) GetWsChanges = nullptr;
    decltype(&::InitializeProcessForWsWatch) InitializeProcessForWsWatch = nullptr;
    decltype(&::QueryWorkingSet) QueryWorkingSet = nullptr;
    decltype(&::EnumProcessModulesEx) EnumProcessModulesEx = nullptr;
};

class CDbgHelpImports : public CDynamicLibrary
{
public:
    bool Load();

    decltype(&::MiniDumpWriteDump) MiniDumpWriteDump = nullptr;
    decltype(&::StackWalk64) StackWalk64 = nullptr;
    decltype(&::SymFunctionTableAccess64) SymFunctionTableAccess64 = nullptr;
    decltype(&::SymGetModuleBase64) SymGetModuleBase64 = nullptr;
    decltype(&::UnDecorateSymbolName) UnDecorateSymbolName = nullptr;
    decltype(&::UnDecorateSymbolNameW) UnDecorateSymbolNameW = nullptr;
};

} // namespace vaq
