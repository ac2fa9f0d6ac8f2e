/*
 * Reads and writes the default definitions name in the silo's registry, and sends the ping that
 * tells how a switch went. Reading answers a plain bool, with a report only for unusual failures,
 * while writing reports every failure and returns it. The reboot handling flag comes from the
 * feature service instead of the registry.
 */
#include "engine/include/LowBandwidthModeSupport.h"

#include "engine/include/VAQErrorReport.h"
#include "engine/include/VAQLBModeUtils.h"
#include "engine/include/VAQLoaders.h"
#include "engine/include/ZEF_FeatureServiceClient.h"
#include "foundation/base/qxResultMapping.h"
#include "foundation/base/qxStringConvert.h"
#include "foundation/system/qxPathExpansion.h"
#include "foundation/system/qxSilo.h"

namespace vaq {
namespace {

constexpr DWORD kRebootHandlingItem = 7;
constexpr HRESULT kPathNotJoined = 0x8004E02D;

HRESULT SubmitLowBandwidthPing(DWORD code, const wchar_t* (&names)[2], const wchar_t* (&values)[2])
{
    CRefPtr<IPingSubmitter> submitter;
    HRESULT hr = CreateFactoryObject(CLSID_PingSubmitter, submitter);
    if (SUCCEEDED(hr)) {
        // The factory may succeed without giving an object, which counts as a failure here.
        hr = submitter ? submitter->Submit(PING_LowBandwidthSwitch, code, true, true, std::size(names), names, values)
                       : E_NOINTERFACE;
    }
    // The failure is reported at this point, so SendLowBandwidthPing can drop the result.
    return FAILED(hr) ? ReportError(hr, 1) : S_OK;
}

} // namespace

CStringW GetPathExpansionMapKeyPath()
{
    return Guard({}, [] { return CStringW(GetSiloRegistryRoot()) + kPathExpansionMapKey; });
}

bool ReadPathExpansionValue(const wchar_t* subKey, const wchar_t* valueName, CStringW& value)
{
    if (!GetSiloRegistryRoot()) {
        ReportError(E_POINTER);
        return false;
    }
    CRegistry key;
    const DWORD error = OpenSiloKey(key, subKey, KEY_READ);
    // Of the errors in opening the key, only this one is reported. An absent key is an ordinary
    // answer of false.
    if (error == ERROR_OUTOFMEMORY) {
        ReportError(kPathNotJoined);
    }
    RETURN_UNLESS(error == ERROR_SUCCESS && key.GetString(valueName, value), false);
    return true;
}

bool IsLowBandwidthDefsActive()
{
    CStringW defaultDefs;
    // The standard flavour is assumed when the value cannot be read, so a missing key or value
    // answers false.
    return ReadPathExpansionValue(kPathExpansionMapKey, kDefaultDefsValue, defaultDefs) &&
           !EqualsNoCase(defaultDefs, kStandardDefs);
}

HRESULT SetDefaultDefs(const wchar_t* contentName)
{
    CRegistry key;
    const DWORD openError = OpenSiloKey(key, kPathExpansionMapKey, KEY_READ | KEY_WRITE);
    if (openError == ERROR_SUCCESS && key.SetString(kDefaultDefsValue, contentName)) {
        return S_OK;
    }
    // An open key means that the write failed, so the error is the key's own; otherwise the
    // opening failed and its error is used.
    const HRESULT hr = FailureFromWin32(key.IsOpen() ? key.GetLastError() : openError);
    CEngineReport report({.code = hr, .detail = 1});
    report.Add(L"expansionMapPath", GetPathExpansionMapKeyPath());
    // The name is added only when the write was reached, which tells the two failures apart in the
    // report.
    if (key.IsOpen()) {
        report.Add(L"contentType", contentName);
    }
    return hr;
}

void SendLowBandwidthPing(bool mode, SwitchStage stage, DWORD code)
{
    CStringW stageText;
    // The stage travels as its decimal number, "2" for DefaultNotWritten.
    if (!StringConvert::Format(stageText, L"%ld", stage)) {
        ReportError(E_FAIL, 1);
        return;
    }
    const wchar_t* names[] = {L"a", L"b"};
    // The array points into stageText, which must live until the ping has been submitted.
    const wchar_t* values[] = {mode ? L"1" : L"0", stageText};
    SubmitLowBandwidthPing(code, names, values);
}

HRESULT ReadRebootHandlingFlag(bool* enabled)
{
    CFeatureWrapper feature;
    RETURN_IF_FAILED(OpenFeature(FEATUREID_UpdateManager, feature));
    return QueryFeatureBool(feature, kRebootHandlingItem, enabled);
}

} // namespace vaq
