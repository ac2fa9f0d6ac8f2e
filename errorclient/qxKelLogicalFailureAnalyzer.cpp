/*
 * Fills a collection with the circumstances of a failure: time and ids, a hash of the stack, the
 * host process, the calling module and a message. Analyze runs these steps in order and stops at
 * the first that fails, leaving in the collection what was stored until then. Initialize must have
 * succeeded before, because the stack walk and the program database lookup call through pointers
 * that it loads. Host, caller and vendor module share SetModuleInfo and differ in the keys they
 * pass and in how strictly they treat a failure.
 */
#include "errorclient/qxKelLogicalFailureAnalyzer.h"

#include "errorclient/qxKelErrorInstanceKey.h"
#include "errorclient/qxKelErrorValues.h"
#include "foundation/base/qxResultMapping.h"
#include "foundation/values/qxKelValueCollectionConvert.h"

#include <cstring>
#include <span>

namespace vaq {

CCriticalSection g_DbgHelpLock;

namespace {

namespace Key = ErrorInstanceKey;

// How a CodeView record that names a program database begins.
struct PdbRecord
{
    // In memory the record opens with the bytes 52 53 44 53, which a little-endian read turns into
    // this number.
    static constexpr DWORD kSignature = 0x53445352; // "RSDS"

    DWORD signature;
    GUID guid;
};

HRESULT SetCircumstances(const LogicalFailure& failure, IKeyValueCollection& instance)
{
    SYSTEMTIME now;
    // This is UTC, so reports from different time zones can be compared.
    GetSystemTime(&now);
    GUID instanceId;
    RETURN_IF_FAILED(CoCreateGuid(&instanceId));
    DWORD sessionId = 0;
    RETURN_UNLESS(ProcessIdToSessionId(GetCurrentProcessId(), &sessionId), FailureFromLastError());

    // The chain stops at the first value that cannot be stored; those before it stay in the
    // instance.
    RETURN_UNLESS(instance.SetDWord(Key::Reserved, 0) && instance.SetSystemTime(Key::ReportTime, &now) &&
                      instance.SetGuid(Key::InstanceId, &instanceId) &&
                      instance.SetDWord(Key::ProcessId, GetCurrentProcessId()) &&
                      instance.SetDWord(Key::ThreadId, GetCurrentThreadId()) &&
                      instance.SetDWord(Key::SessionId, sessionId) &&
                      instance.SetDWord(Key::CallerValue1, failure.values[0]) &&
                      instance.SetDWord(Key::CallerValue2, failure.values[1]) &&
                      instance.SetDWord(Key::CallerValue3, failure.values[2]),
                  E_OUTOFMEMORY);
    return S_OK;
}

// Without a message, the calling module's name stands in.
HRESULT SetMessage(const wchar_t* message, IKeyValueCollection& instance)
{
    if (message && *message != L'\0') {
        return SetStringValue(instance, Key::Message, message);
    }
    // The name is read back from the instance, so this works only after AnalyzeCallingModule has
    // stored it. If there is none, the report goes without a message and still succeeds.
    if (CRefPtr<IString> name; GetStringValue(&instance, Key::CallerModuleName, name)) {
        RETURN_UNLESS(instance.SetObject(Key::Message, name), E_OUTOFMEMORY);
    }
    return S_OK;
}

} // namespace

HRESULT CLogicalFailureAnalyzer::Initialize()
{
    // The flag is set last, so a failed attempt can be repeated, while a call after a success does
    // nothing.
    if (!m_bInitialized) {
        RETURN_UNLESS(m_dbgHelp.Load(), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
        RETURN_UNLESS(m_dbgHelp.MiniDumpWriteDump && m_dbgHelp.StackWalk64, E_UNEXPECTED);
        RETURN_UNLESS(m_imageDirectory.Load(), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
        // Load answers only for the library itself. A library without this entry point loads all
        // the same, so the pointer needs its own check.
        RETURN_UNLESS(m_imageDirectory.ImageDirectoryEntryToDataEx, E_UNEXPECTED);
        m_bInitialized = true;
    }
    return S_OK;
}

HRESULT CLogicalFailureAnalyzer::Analyze(const CONTEXT& context, const LogicalFailure& failure,
                                         IKeyValueCollection& instance)
{
    RETURN_IF_FAILED(SetCircumstances(failure, instance));
    RETURN_IF_FAILED(ComputeStackHash(context, instance));
    RETURN_IF_FAILED(AnalyzeHostProcess(instance));
    RETURN_IF_FAILED(AnalyzeCallingModule(failure.codeAddress, instance));
    // This has to stay the last step, since it may fall back on what the step before it stored.
    return SetMessage(failure.message, instance);
}

HRESULT CLogicalFailureAnalyzer::SetModuleInfo(const ModuleFacts& module, const ModuleKeys& keys,
                                               IKeyValueCollection& instance)
{
    DWORD timestamp = 0;
    SYSTEMTIME linkTime;
    // Both time steps come before the first store, so a module whose headers cannot be read leaves
    // none of these facts behind.
    RETURN_IF_FAILED(GetLinkTimestamp(module.handle, timestamp));
    RETURN_IF_FAILED(TimeToSystemTime(timestamp, linkTime));
    const auto setText = [&](size_t key, const CStringW& text) {
        return keys.keepsEmptyTexts ? SetStringValue(instance, key, text)
                                    : SetStringValueUnlessEmpty(instance, key, text);
    };
    RETURN_IF_FAILED(setText(keys.path, module.path));
    RETURN_IF_FAILED(setText(keys.name, module.name));
    RETURN_IF_FAILED(SetStringValueUnlessEmpty(instance, keys.version, module.version));
    RETURN_UNLESS(instance.SetSystemTime(keys.linkTime, &linkTime), E_UNEXPECTED);
    return S_OK;
}

HRESULT CLogicalFailureAnalyzer::AnalyzeHostProcess(IKeyValueCollection& instance)
{
    constexpr ModuleKeys kKeys = {Key::HostPath, Key::HostName, Key::HostVersion, Key::HostLinkTime,
                                  /*keepsEmptyTexts=*/true};
    ModuleFacts host;
    RETURN_IF_FAILED(GetModulePathAndName(GetModuleHandleW(nullptr), host));
    // This must run before the next two steps, which use the version and company it fills. If the
    // file has no version resource, both stay empty: no version is stored, and the host does not
    // count as the vendor's.
    GetModuleVersionInfo(host);
    RETURN_IF_FAILED(SetModuleInfo(host, kKeys, instance));
    RETURN_UNLESS(instance.SetBool(Key::IsVendorHost, host.IsVendors()), E_UNEXPECTED);
    return S_OK;
}

HRESULT CLogicalFailureAnalyzer::AnalyzeCallingModule(const void* codeAddress, IKeyValueCollection& instance)
{
    constexpr ModuleKeys kKeys = {Key::CallerModulePath, Key::CallerModuleName, Key::CallerModuleVersion,
                                  Key::CallerModuleLinkTime, /*keepsEmptyTexts=*/true};
    ModuleFacts caller;
    RETURN_IF_FAILED(GetModuleFromAddress(codeAddress, caller));
    GetModuleVersionInfo(caller);
    // A module without a program database record is normal and just leaves the key out; only a
    // failed store ends the analysis.
    if (const std::optional<GUID> pdb = GetPdbGuid(caller.handle)) {
        RETURN_UNLESS(instance.SetGuid(Key::CallerModulePdbGuid, &*pdb), E_UNEXPECTED);
    }
    RETURN_IF_FAILED(SetModuleInfo(caller, kKeys, instance));
    // The offset stays the same wherever the module is loaded: base 0x7FF600000000 and address
    // 0x7FF600001234 give 0x1234.
    RETURN_UNLESS(instance.SetULongLong(Key::CallerOffset, caller.OffsetOf(codeAddress)), E_UNEXPECTED);
    return S_OK;
}

// Of these facts, only the program database is worth failing the report for.
HRESULT CLogicalFailureAnalyzer::SetVendorModuleInfo(const ModuleFacts& module, const void* address,
                                                     IKeyValueCollection& instance)
{
    constexpr ModuleKeys kKeys = {Key::VendorModulePath, Key::VendorModuleName, Key::VendorModuleVersion,
                                  Key::VendorModuleLinkTime, /*keepsEmptyTexts=*/false};
    if (const std::optional<GUID> pdb = GetPdbGuid(module.handle)) {
        RETURN_UNLESS(instance.SetGuid(Key::VendorModulePdbGuid, &*pdb), E_OUTOFMEMORY);
    }
    // A failure here is traced and not returned, so ComputeStackHash can go on hashing. The offset
    // is not stored if the facts before it failed.
    TRACE_UNLESS(SUCCEEDED(SetModuleInfo(module, kKeys, instance)) &&
                 instance.SetULongLong(Key::VendorModuleOffset, module.OffsetOf(address)));
    return S_OK;
}

std::optional<GUID> CLogicalFailureAnalyzer::GetPdbGuid(HMODULE module)
{
    // ComputeStackHash also gets here, through SetVendorModuleInfo, but only after WalkStack has
    // released this lock.
    const CScopedLock lock(g_DbgHelpLock);
    ULONG size = 0;
    IMAGE_SECTION_HEADER* section = nullptr;
    // TRUE says that the image is mapped by the loader and not a flat file, so its sections are
    // found by virtual address.
    const auto* entries = static_cast<const IMAGE_DEBUG_DIRECTORY*>(
        m_imageDirectory.ImageDirectoryEntryToDataEx(module, TRUE, IMAGE_DIRECTORY_ENTRY_DEBUG, &size, &section));
    // The size is in bytes: 56 bytes of 28-byte entries make two. A module without a debug
    // directory gives null and thus an empty span.
    for (const IMAGE_DEBUG_DIRECTORY& entry : std::span(entries, entries ? size / sizeof *entries : 0)) {
        if (entry.Type != IMAGE_DEBUG_TYPE_CODEVIEW) {
            continue;
        }
        // An entry too short even for a signature ends the search. One of 4 to 19 bytes is merely
        // passed over, as the record needs 20.
        RETURN_UNLESS(entry.SizeOfData >= sizeof PdbRecord::signature, std::nullopt);
        if (PdbRecord record; entry.SizeOfData >= sizeof record) {
            // The address is relative to the module's base. Copying avoids relying on the
            // alignment of the data there.
            std::memcpy(&record, reinterpret_cast<const BYTE*>(module) + entry.AddressOfRawData, sizeof record);
            if (record.signature == PdbRecord::kSignature) {
                return record.guid;
            }
        }
    }
    return std::nullopt;
}

} // namespace vaq
