#include "errorclient/qxKelErrorInstanceImpl.h"

#include "errorclient/qxKelErrorInstance.h"
#include "errorclient/qxKelErrorInstanceKey.h"
#include "errorclient/qxKelErrorValues.h"
#include "foundation/base/qxExceptionInfo.h"
#include "foundation/base/qxResultMapping.h"
#include "foundation/system/qxReadWriteLock.h"
#include "foundation/values/qxKelIndexValueCollectionImpl.h"
#include "foundation/values/qxKelKeyValueCollectionImpl.h"
#include "foundation/values/qxKelValueCollectionConvert.h"

namespace vaq {
namespace {

// Held shared while the options are read. A writer of options would hold it exclusively.
CReadWriteLock g_ErrorClientLock;

} // namespace

HRESULT CErrorInstanceImpl::ShouldReport()
{
    RETURN_IF_FAILED(GetOptions());
    if (!m_options.m_bLogLogicalFailures) {
        return kReportNotTaken;
    }
    RETURN_UNLESS(!m_options.m_strDirectory.IsEmpty(), E_INVALIDARG);
    return S_OK;
}

HRESULT CErrorInstanceImpl::Report(const ReportRequest& request)
{
    Finish();
    RETURN_UNLESS(m_bOptionsLoaded, E_UNEXPECTED);
    return Guard(E_OUTOFMEMORY, [&]() -> HRESULT {
        RETURN_IF_FAILED(m_analyzer.Initialize());
        const CRefPtr<IKeyValueCollection> instance = CKeyValueCollectionImpl::Create();
        RETURN_UNLESS(instance, E_OUTOFMEMORY);
        RETURN_IF_FAILED(Describe(request, *instance));
        return Store(request, *instance);
    });
}

HRESULT CErrorInstanceImpl::AddNameValue(const wchar_t* name, const wchar_t* value)
{
    RETURN_UNLESS(m_store.IsOpen(), E_UNEXPECTED);
    RETURN_IF_FAILED(GetExtraData());
    const CRefPtr<IKeyValueCollection> pair = CreateNameValuePair(name, value);
    RETURN_UNLESS(pair && m_pExtraData->AddObject(pair), E_OUTOFMEMORY);
    return S_OK;
}

HRESULT CErrorInstanceImpl::AddLogFile(const wchar_t* path)
{
    RETURN_UNLESS(m_store.IsOpen(), E_UNEXPECTED);
    return m_store.AddFile(L"Dvn.log", L"Dvn log file", path);
}

HRESULT CErrorInstanceImpl::GetOptions()
{
    const CSharedLock lock(g_ErrorClientLock);
    m_bOptionsLoaded = m_bOptionsLoaded || m_options.Load();
    return m_bOptionsLoaded ? S_OK : E_FAIL;
}

HRESULT CErrorInstanceImpl::Describe(const ReportRequest& request, IKeyValueCollection& instance)
{
    RETURN_IF_FAILED(m_analyzer.Analyze(*request.exception.ContextRecord, request.failure, instance));
    RETURN_IF_FAILED(SetProductInfo(instance));
    RETURN_UNLESS(instance.SetDWord(ErrorInstanceKey::SampleRate, request.sampleRate), E_OUTOFMEMORY);
    if (request.callerTag) {
        RETURN_IF_FAILED(SetStringValue(instance, ErrorInstanceKey::CallerTag, request.callerTag));
    }
    return ComputeBucketId(instance);
}

HRESULT CErrorInstanceImpl::SetProductInfo(IKeyValueCollection& instance) const
{
    RETURN_IF_FAILED(SetStringValueUnlessEmpty(instance, ErrorInstanceKey::ProductName, m_options.m_strProductName));
    return SetStringValueUnlessEmpty(instance, ErrorInstanceKey::ProductVersion, m_options.m_strProductVersion);
}

HRESULT CErrorInstanceImpl::ComputeBucketId(IKeyValueCollection& instance)
{
    CRefPtr<IString> moduleName;
    ULONGLONG offset = 0;
    RETURN_UNLESS(GetStringValue(&instance, ErrorInstanceKey::CallerModuleName, moduleName), E_UNEXPECTED);
    RETURN_UNLESS(instance.GetULongLong(ErrorInstanceKey::CallerOffset, &offset), E_UNEXPECTED);
    CStringW name = moduleName->GetStringW();
    name.MakeLower();
    RETURN_UNLESS(instance.SetDWord(ErrorInstanceKey::BucketId, HashCodeLocation(name, offset)), E_UNEXPECTED);
    return S_OK;
}

HRESULT CErrorInstanceImpl::GetExtraData()
{
    if (!m_pExtraData && FAILED(m_store.GetExtraData(m_pExtraData))) {
        m_pExtraData = CIndexValueCollectionImpl::Create();
    }
    return m_pExtraData ? S_OK : E_OUTOFMEMORY;
}

} // namespace vaq
