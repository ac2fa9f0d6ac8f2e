// The whole suite around the engine: all stand-ins, and the engine's DLL as a host sees it.
#pragma once

#include "foundation/system/qxDynamicLibrary.h"
#include "sdk/VAQInstaller.h"
#include "sdk/VAQWorker.h"
#include "sdk/qxComponent.h"
#include "standins/stage/Installation.h"
#include "standins/stage/Records.h"
#include "standins/stage/Stage.h"

namespace vaq::standin {

// Base names, as they appear in the calls on the stage.
inline constexpr const wchar_t* kStandIns[] = {
    L"qxVrTrst", L"qxSet",    L"DvnClient", L"Features", L"Pings",  L"ServiceFlag", L"qxIPC",   L"qxGEvt",
    L"qxJobMgr", L"AVBridge", L"NEVODVN",   L"FWPrep",   L"asAide", L"qxsubeng",    L"VornDCD", L"VrDvCbk",
};

// The settings key with "EnableLowBandwidthMode".
inline const std::wstring kContentSettings = SettingsKey(L"Dynamic\\Corduna\\Settings\\Content");

// Installs the engine and every stand-in, and registers those that are created by object id.
void InstallSuite(const CInstallation& installation);

// Once the engine has been freed. It leaves a library loaded that had not idled for long enough.
void FreeStandIns();

// Has the error client store its reports under the folder that this answers.
std::wstring EnableErrorReports(const CInstallation& installation);

// `name` is "UpdateManager" or "Connection". Without this call the feature service knows neither.
void ProvideFeature(CStage& stage, const std::wstring& name, Record dataA, Record dataB, ULONGLONG revision = 1);

// The installation's VAQEngine.dll, reached through its exports only. Throws when it does not load.
class CEngine
{
public:
    explicit CEngine(const CInstallation& installation);

    HMODULE GetHandle() const { return m_library.GetHandle(); }

    // Null when the engine could not make one.
    CRefPtr<IWorker> CreateWorker() const;

    GetFactoryFunction GetFactory = nullptr;
    GetObjectCountFunction GetObjectCount = nullptr;
    CreateAuthorizationManagerFunction CreateAuthorizationManager2Instance = nullptr;
    CreateDeploymentManagerFunction CreateDeploymentManager2Instance = nullptr;
    CreateDeploymentManagerFunction CreateDeploymentManager3Instance = nullptr;

private:
    CDynamicLibrary m_library;
};

} // namespace vaq::standin
