#include "engine/include/ZEF_FeatureWrapper.h"

#include "engine/include/VAQGlobals.h"
#include "engine/include/VAQValues.h"
#include "foundation/base/qxExceptionInfo.h"

namespace vaq {
namespace {

template <class T>
HRESULT GetItem(IValueCollection* collection, size_t key, bool (IValueCollection::*get)(size_t, T*), T* value)
{
    RETURN_UNLESS(collection, E_POINTER);
    RETURN_UNLESS((collection->*get)(key, value), kNotFound);
    return S_OK;
}

} // namespace

HRESULT CFeatureWrapper::Initialize(IFeature* feature, IFeatureService* service)
{
    const CScopedLock lock(m_lock);
    RETURN_UNLESS(!m_data, HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED));
    const HRESULT hr = Guard(E_OUTOFMEMORY, [&] { return Load(feature, service); });
    if (FAILED(hr)) {
        Uninitialize();
    }
    return hr;
}

void CFeatureWrapper::Uninitialize()
{
    const CScopedLock lock(m_lock);
    m_data.reset();
}

bool CFeatureWrapper::IsValid() const
{
    const CScopedLock lock(m_lock);
    return m_data != nullptr;
}

const wchar_t* CFeatureWrapper::GetName() const
{
    const CScopedLock lock(m_lock);
    return m_data ? m_data->m_name.GetString() : nullptr;
}

HRESULT CFeatureWrapper::GetFeature(CRefPtr<IFeature>& feature) const
{
    const CScopedLock lock(m_lock);
    RETURN_UNLESS(m_data, E_POINTER);
    feature = m_data->m_spFeature;
    return S_OK;
}

HRESULT CFeatureWrapper::GetDataObjectA(CRefPtr<IFeatureData>& data)
{
    return GetDataObject(&CFeatureData::m_spDataObjectA, data);
}

HRESULT CFeatureWrapper::GetDataObjectB(CRefPtr<IFeatureData>& data)
{
    return GetDataObject(&CFeatureData::m_spDataObjectB, data);
}

HRESULT CFeatureWrapper::RefreshIfChanged()
{
    const CScopedLock lock(m_lock);
    RETURN_UNLESS(m_data, E_POINTER);
    const auto source = Query<IFeatureRevision>(m_data->m_spFeature);
    RETURN_UNLESS(source, E_NOINTERFACE);
    CRefPtr<IKeyValueCollection> current;
    RETURN_IF_FAILED(source->GetCurrent(current.Put()));
    RETURN_UNLESS(current, E_POINTER);

    const auto properties = GetObjectAs<IKeyValueCollection>(current, 0);
    RETURN_UNLESS(properties, kNotFound);
    ULONGLONG revision = 0;
    RETURN_IF_FAILED(GetRevisionProperty(properties, &revision));
    return revision > m_data->m_revision ? Reload() : S_OK;
}

HRESULT CFeatureWrapper::Reload()
{
    const CScopedLock lock(m_lock);
    RETURN_UNLESS(m_data, E_POINTER);
    RETURN_IF_FAILED(m_data->m_spFeature->GetProperties(m_data->m_spProperties.Put()));
    RETURN_IF_FAILED(m_data->m_spFeature->GetDataObjectB(m_data->m_spDataObjectB.Put()));
    RETURN_IF_FAILED(m_data->m_spFeature->GetDataObjectA(m_data->m_spDataObjectA.Put()));
    return GetRevisionProperty(m_data->m_spProperties, &m_data->m_revision);
}

HRESULT CFeatureWrapper::Load(IFeature* feature, IFeatureService* service)
{
    TRACE_UNLESS(service);
    RETURN_UNLESS(feature, E_INVALIDARG);
    m_data = std::make_unique<CFeatureData>();
    m_data->m_spService = service;
    m_data->m_spFeature = feature;
    RETURN_IF_FAILED(Reload());

    std::optional<CStringW> name = FindStringObject(m_data->m_spProperties, FeaturePropertyKey::Name);
    RETURN_UNLESS(name, kNotFound);
    m_data->m_name = std::move(*name);
    return GetFeatureIdProperty(m_data->m_spProperties, &m_data->m_featureId);
}

HRESULT CFeatureWrapper::GetDataObject(CRefPtr<IFeatureData> CFeatureData::* object, CRefPtr<IFeatureData>& data)
{
    const CScopedLock lock(m_lock);
    RETURN_IF_FAILED(RefreshIfChanged());
    data = (*m_data).*object;
    RETURN_UNLESS(data, E_POINTER);
    return S_OK;
}

HRESULT GetFeatureIdProperty(IKeyValueCollection* properties, GUID* featureId)
{
    return GetItem(properties, FeaturePropertyKey::Id, &IValueCollection::GetGuid, featureId);
}

HRESULT GetRevisionProperty(IKeyValueCollection* properties, ULONGLONG* revision)
{
    return GetItem(properties, FeaturePropertyKey::Revision, &IValueCollection::GetULongLong, revision);
}

HRESULT GetDataBool(IFeatureData* data, DWORD index, bool* value)
{
    return GetItem(data, index, &IValueCollection::GetBool, value);
}

HRESULT QueryFeatureBool(CFeatureWrapper& wrapper, DWORD index, bool* value)
{
    CRefPtr<IFeatureData> data;
    RETURN_IF_FAILED(wrapper.GetDataObjectB(data));
    return GetDataBool(data, index, value);
}

HRESULT QueryFeatureBoolA(CFeatureWrapper& wrapper, DWORD index, bool* value)
{
    CRefPtr<IFeatureData> data;
    RETURN_IF_FAILED(wrapper.GetDataObjectA(data));
    return GetDataBool(data, index, value);
}

} // namespace vaq
