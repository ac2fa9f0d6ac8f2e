// The notifiers differ in which failures they report and in how they map them. Their callers may rely on either.

#include "engine/notify/VAQNotifiers.h"

#include "engine/include/VAQErrorReport.h"
#include "engine/include/VAQGlobals.h"
#include "engine/include/VAQLoaders.h"
#include "sdk/VAQComponents.h"

namespace vaq {
namespace {

const wchar_t* GetAntivirusDllName()
{
    return L"AVBridge.dll";
}

// Each loader binds a library name to its own place of search, in the one signature that
// CSiblingObject::Create is given.
LibResult LoadAntivirusDll(CDllLoader& loader)
{
    return LoadDllFromInstallDir64(loader, GetAntivirusDllName());
}

LibResult LoadCommunityDll(CDllLoader& loader)
{
    return LoadDllFromLibraryRoot(loader, L"NEVODVN.dll");
}

LibResult LoadAccountServiceDll(CDllLoader& loader)
{
    return LoadDllFromLibraryRootToken(loader, L"qxsubeng.dll");
}

// Reports a creation that failed or gave no object, in the caller's name.
HRESULT ReportUnlessCreated(LibResult result, const IBase* object, const void* codeAddress = CaptureReturnAddress())
{
    // Creation can succeed and still give no object, so both are checked. In the second case the
    // report says E_NOINTERFACE while the caller gets E_FAIL.
    if (FAILED(result)) {
        return ReportError(ComponentResultToHResult(result), 0, codeAddress);
    }
    if (!object) {
        ReportError(E_NOINTERFACE, 0, codeAddress);
        return E_FAIL;
    }
    return S_OK;
}

} // namespace

HRESULT NotifyAntivirusComponent(ComponentGroup group, IBase* details)
{
    CSiblingObject<IAntivirusNotify> antivirus;
    RETURN_IF_FAILED(ComponentResultToHResult(antivirus.Create(LoadAntivirusDll, CLSID_AntivirusNotify)));
    RETURN_UNLESS(antivirus, E_FAIL);
    // The group is examined only after the object exists, so a creation failure takes precedence
    // over the E_FAIL for an unsupported group. CG_StandardDefs arrives here from
    // SwitchDefinitions and shares the call for malware definitions.
    if (group == CG_IncrementalDefs) {
        return antivirus->OnIncrementalDefs(details);
    }
    RETURN_UNLESS(group == CG_MalwareDefs || group == CG_CompactMalwareDefs || group == CG_StandardDefs, E_FAIL);
    return antivirus->OnMalwareDefs(details);
}

HRESULT NotifyCommunityComponent(IBase* details)
{
    CSiblingObject<ICommunityNotify> community;
    const LibResult result = community.Create(LoadCommunityDll, CLSID_CommunityNotify);
    RETURN_IF_FAILED(ReportUnlessCreated(result, community));
    return community->OnCommunityDefs(details);
}

HRESULT NotifyFirewallComponent()
{
    CRefPtr<IFirewallNotify> firewall;
    const LibResult result = CreateObjectInDll(ExpandInstallDir, L"FWPrep.dll", CLSID_FirewallNotify, firewall);
    RETURN_IF_FAILED(ReportUnlessCreated(result, firewall));
    return firewall->OnNetworkRuleDefs();
}

HRESULT NotifyAntispamComponent()
{
    CRefPtr<IAntispamNotify> antispam;
    const LibResult result = CreateObjectInDll(ExpandInstallDir64, L"asAide.dll", CLSID_AntispamNotify, antispam);
    if (FAILED(result) || !antispam) {
        // The component's own code is reported and mapped afterwards, whereas ReportUnlessCreated
        // maps first. A missing object counts as LIB_E_FAIL.
        return ComponentResultToHResult(ReportError(FAILED(result) ? result : LIB_E_FAIL));
    }
    return ComponentResultToHResult(antispam->OnSpamDefs());
}

HRESULT NotifyAccountServiceComponent(IBase* details)
{
    CSiblingObject<IAccountServiceNotify> service;
    // A failed creation and a missing object give the same E_FAIL; the original code is not passed
    // on.
    RETURN_UNLESS(SUCCEEDED(service.Create(LoadAccountServiceDll, CLSID_AccountServiceNotify)) && service, E_FAIL);
    DWORD status = 0;
    CRefPtr<IBase> reply;
    // The status and the reply are received only because the call has places for them. Any success
    // code becomes S_OK.
    RETURN_IF_FAILED(service->OnConfiguration(&status, 0, details, reply.Put()));
    return S_OK;
}

HRESULT NotifyDefinitionsManager(const wchar_t* contentName, bool flag, IBase* details)
{
    RETURN_UNLESS(contentName, E_INVALIDARG);
    CSiblingObject<IDefinitionsManager> manager;
    RETURN_IF_FAILED(ComponentResultToHResult(manager.Create(LoadDefinitionsUtilityDll, CLSID_DefinitionsManager)));
    // The content has to be selected before the update call below, which does not name it.
    RETURN_UNLESS(manager && manager->SelectContent(contentName), E_FAIL);

    DWORD status = 0;
    DWORD result = 0;
    CRefPtr<IBase> reply;
    // Two answers are checked here: a false return means E_FAIL, and otherwise the result value
    // decides. As an HRESULT, 0 is S_OK, while 0x80004005 has its top bit set and is a failure.
    RETURN_UNLESS(manager->OnContentUpdated(&status, &result, flag, details, reply.Put()), E_FAIL);
    return static_cast<HRESULT>(result);
}

} // namespace vaq
