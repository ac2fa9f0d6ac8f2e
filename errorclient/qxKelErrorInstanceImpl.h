#pragma once

#include "errorclient/qxKelErrorClientOptions.h"
#include "errorclient/qxKelErrorInstanceStore.h"
#include "errorclient/qxKelLogicalFailureAnalyzer.h"

namespace vaq {

// The arguments of CErrorInstance::Report, and the context that it captured.
struct ReportRequest
{
    EXCEPTION_POINTERS exception;
    LogicalFailure failure;
    bool allowTerminate;
    bool allowMinidump;
    DWORD sampleRate;
    const wchar_t* callerTag;
};

// One report in progress, on one thread. Its store is open from Report until the next Report or destruction finishes
// it. The public operations do not throw.
class CErrorInstanceImpl
{
public:
    ~CErrorInstanceImpl() { Finish(); }

    // Succeeds when the options allow a report that was sampled to be taken.
    HRESULT ShouldReport();
    HRESULT Report(const ReportRequest& request);

    HRESULT AddNameValue(const wchar_t* name, const wchar_t* value);
    HRESULT AddLogFile(const wchar_t* path);

private:
    // Taking the report: qxKelErrorInstanceImpl.cpp.
    HRESULT GetOptions();
    HRESULT Describe(const ReportRequest& request, IKeyValueCollection& instance);
    HRESULT SetProductInfo(IKeyValueCollection& instance) const;
    static HRESULT ComputeBucketId(IKeyValueCollection& instance);
    HRESULT GetExtraData();

    // Storing it and handing it on: qxKelErrorInstanceStoring.cpp.
    HRESULT Store(const ReportRequest& request, IKeyValueCollection& instance);
    HRESULT PlaceStoreFile(IKeyValueCollection& instance, bool isVendorHost);
    HRESULT CreateStoreFile(const CStringW& root, IKeyValueCollection& instance, const wchar_t* tempFolder);
    void Finish();
    void CloseAndHandOver();
    HRESULT RunLogicalFailureCallback(const CStringW& storePath) const;

    CLogicalFailureAnalyzer m_analyzer;
    CErrorInstanceStore m_store;
    CRefPtr<IIndexValueCollection> m_pExtraData; // Written when the report is finished.
    CErrorClientOptions m_options;
    bool m_bOptionsLoaded = false;
    bool m_bReportStored = false;
    bool m_bTerminateAfterReport = false;
    bool m_bStoreInTempDir = false;
};

} // namespace vaq
