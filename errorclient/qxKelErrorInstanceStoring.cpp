#include "errorclient/qxKelErrorInstanceImpl.h"

#include "errorclient/qxKelErrorInstanceKey.h"
#include "errorclient/qxKelReportFolders.h"
#include "foundation/base/qxResultMapping.h"
#include "foundation/base/qxStringConvert.h"
#include "foundation/system/qxPathExpansion.h"

namespace vaq {
namespace {

CStringW GetStoreFileName(const GUID& id)
{
    return FormatString(L"%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X.dat", id.Data1, id.Data2, id.Data3,
                        id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6],
                        id.Data4[7]);
}

HRESULT RunAndWait(CStringW commandLine)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started;
    if (!CreateProcessW(nullptr, commandLine.GetBuffer(commandLine.GetLength()), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &started)) {
        TRACE_ERROR("The reporter did not start", commandLine, GetLastError());
        return FailureFromLastError();
    }
    const CAutoHandle process(started.hProcess);
    const CAutoHandle thread(started.hThread);
    WaitForSingleObject(process.Get(), INFINITE);
    return S_OK;
}

} // namespace

HRESULT CErrorInstanceImpl::Store(const ReportRequest& request, IKeyValueCollection& instance)
{
    bool isVendorHost = false;
    instance.GetBool(ErrorInstanceKey::IsVendorHost, &isVendorHost);
    m_bTerminateAfterReport = request.allowTerminate && isVendorHost;

    if (const HRESULT hr = PlaceStoreFile(instance, isVendorHost); hr != S_OK) {
        return hr;
    }
    RETURN_IF_FAILED(m_store.AddErrorInstance(&instance));
    m_bReportStored = true;

    if (!m_options.m_bDumpOnLogicalFailure || !request.allowMinidump) {
        return S_OK;
    }
    // Whatever the dump failed of, the report stays stored without it, and a stored report takes its caller's extras.
    return SUCCEEDED(m_analyzer.WriteDump(m_store, m_options.m_dwDumpType, request.exception)) ? S_OK : S_FALSE;
}

// The bucket folders are for Quorvane's own processes, as far as they may write there. S_FALSE when the bucket is full.
HRESULT CErrorInstanceImpl::PlaceStoreFile(IKeyValueCollection& instance, bool isVendorHost)
{
    const bool isProtected = IsProtectedModeProcess();
    CStringW root;
    RETURN_UNLESS(ExpandPath(m_options.m_strDirectory, root), E_UNEXPECTED);
    if (isVendorHost && !isProtected) {
        if (const HRESULT hr = CreateStoreFile(root, instance, nullptr); hr != E_ACCESSDENIED) {
            return hr;
        }
    }
    CStringW tempFolder;
    RETURN_IF_FAILED(GetTempDirectory(tempFolder));
    m_bStoreInTempDir = true;
    return CreateStoreFile(root, instance, tempFolder);
}

// A report that goes to the temporary folder is held to its bucket's limit too, though it never adds to the count.
HRESULT CErrorInstanceImpl::CreateStoreFile(const CStringW& root, IKeyValueCollection& instance,
                                            const wchar_t* tempFolder)
{
    DWORD bucketId = 0;
    GUID instanceId;
    RETURN_UNLESS(instance.GetDWord(ErrorInstanceKey::BucketId, &bucketId), E_INVALIDARG);
    RETURN_UNLESS(instance.GetGuid(ErrorInstanceKey::InstanceId, &instanceId), E_INVALIDARG);
    return Guard(E_OUTOFMEMORY, [&]() -> HRESULT {
        CStringW bucket = root;
        RETURN_UNLESS(StringConvert::AppendPath(bucket, FormatString(L"%08X", bucketId)), E_OUTOFMEMORY);

        if (PathExists(bucket)) {
            if (const HRESULT hr = CheckBucketHasRoom(bucket); hr != S_OK) {
                return hr;
            }
        } else if (!tempFolder) {
            RETURN_IF_FAILED(CreateBucketFolder(bucket));
        }

        CStringW path = tempFolder ? tempFolder : bucket.GetString();
        RETURN_UNLESS(StringConvert::AppendPath(path, GetStoreFileName(instanceId)), E_OUTOFMEMORY);
        RETURN_UNLESS(!PathExists(path), E_UNEXPECTED);
        return m_store.Open({.Path = path, .Access = GENERIC_READ | GENERIC_WRITE, .Disposition = CREATE_NEW});
    });
}

void CErrorInstanceImpl::Finish()
{
    if (m_store.IsOpen()) {
        CloseAndHandOver();
    }
    m_bReportStored = false;
    m_bStoreInTempDir = false;
    if (m_bTerminateAfterReport) {
        TRACE_UNLESS(TerminateProcess(GetCurrentProcess(), DBG_TERMINATE_PROCESS));
    }
}

// A temporary file becomes the reporter's, or else nobody would ever remove it. A file that never got its instance is
// of use to nobody, and in a bucket folder it would take a report's place. Either is one that this report created,
// since the store is opened on nothing else.
void CErrorInstanceImpl::CloseAndHandOver()
{
    if (const CRefPtr<IIndexValueCollection> extraData = std::move(m_pExtraData)) {
        TRACE_IF_FAILED(m_store.SetExtraData(extraData));
    }
    const CStringW path = m_store.Close();
    const bool handedOver = m_bReportStored && RunLogicalFailureCallback(path) == S_OK;
    if (!m_bReportStored || (m_bStoreInTempDir && !handedOver)) {
        TRACE_UNLESS(DeleteFileW(path));
    }
}

// S_FALSE when there is no reporter to run.
HRESULT CErrorInstanceImpl::RunLogicalFailureCallback(const CStringW& storePath) const
{
    const CStringW& program = m_options.m_strLogicalFailureCallback;
    if (!m_options.m_bCallbackOnLogicalFailure || program.IsEmpty()) {
        return S_FALSE;
    }
    return Guard(E_OUTOFMEMORY, [&] {
        const wchar_t* quote = program.GetView().starts_with(L'"') ? L"" : L"\"";
        return RunAndWait(FormatString(L"%s%s%s /file \"%s\"%s", quote, program, quote, storePath,
                                       m_bStoreInTempDir ? L" /tempfile" : L""));
    });
}

} // namespace vaq
