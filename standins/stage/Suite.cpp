#include "standins/stage/Suite.h"

#include "sdk/VAQServices.h"
#include "sdk/qxSettings.h"

#include <stdexcept>

namespace vaq::standin {

void InstallSuite(const CInstallation& installation)
{
    installation.Install(L"VAQEngine.dll");
    for (const wchar_t* name : kStandIns) {
        installation.Install(std::wstring(name) + L".dll");
    }
    installation.RegisterObject(CLSID_SettingsManager, L"%QXROOTX64%\\qxSet.dll");
    installation.RegisterObject(CLSID_FeatureService, L"%QXROOTX64%\\Features.dll");
    installation.RegisterObject(CLSID_PingSubmitter, L"%QXROOTX64%\\Pings.dll");
    installation.RegisterObject(CLSID_ServiceFlag, L"%QXROOTX64%\\ServiceFlag.dll");
    installation.RegisterObject(CLSID_GlobalEventManager, L"%QXROOTX64%\\qxGEvt.dll");
}

void FreeStandIns()
{
    for (const wchar_t* name : kStandIns) {
        while (const HMODULE library = GetModuleHandleW(name)) {
            FreeLibrary(library);
        }
    }
}

std::wstring EnableErrorReports(const CInstallation& installation)
{
    std::wstring folder = installation.PathOf(L"Reports");
    CreateDirectoryW(folder.c_str(), nullptr);
    installation.Write(L"Tarnwell\\Debug\\ErrorClient", L"Directory", folder);
    return folder;
}

void ProvideFeature(CStage& stage, const std::wstring& name, Record dataA, Record dataB, ULONGLONG revision)
{
    const Record properties = MakeRecord({
        {FeaturePropertyKey::Id, name == L"Connection" ? FEATUREID_Connection : FEATUREID_UpdateManager},
        {FeaturePropertyKey::Name, MakeString(name)},
        {FeaturePropertyKey::Revision, revision},
    });
    stage.Provide(L"Features." + name, MakeRecord({{0, properties}, {1, dataA}, {2, dataB}}));
}

CEngine::CEngine(const CInstallation& installation)
{
    if (!m_library.LoadEx(installation.PathOf(L"VAQEngine.dll").c_str()) || !m_library.Bind("GetFactory", GetFactory) ||
        !m_library.Bind("GetObjectCount", GetObjectCount) ||
        !m_library.Bind("CreateAuthorizationManager2Instance", CreateAuthorizationManager2Instance) ||
        !m_library.Bind("CreateDeploymentManager2Instance", CreateDeploymentManager2Instance) ||
        !m_library.Bind("CreateDeploymentManager3Instance", CreateDeploymentManager3Instance)) {
        throw std::runtime_error("Could not load VAQEngine.dll");
    }
}

CRefPtr<IWorker> CEngine::CreateWorker() const
{
    CRefPtr<IFactory> factory;
    CRefPtr<IWorker> worker;
    if (SUCCEEDED(GetFactory(OBJID_Worker, factory.Put()))) {
        factory->CreateInstance(IID_IWorker, worker.PutVoid());
    }
    return worker;
}

} // namespace vaq::standin
