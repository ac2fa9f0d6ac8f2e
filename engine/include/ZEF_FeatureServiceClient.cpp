#include "engine/include/ZEF_FeatureServiceClient.h"

#include "engine/include/VAQLoaders.h"
#include "foundation/base/qxResultMapping.h"

namespace vaq {

HRESULT CFeatureServiceClient::GetService(CRefPtr<IFeatureService>& service)
{
    const CScopedLock lock(m_lock);
    if (!m_spService) {
        RETURN_IF_FAILED(CreateFactoryObject(CLSID_FeatureService, m_spService));
        RETURN_UNLESS(m_spService, E_NOINTERFACE);
    }
    service = m_spService;
    return S_OK;
}

HRESULT CFeatureServiceClient::OpenFeature(const GUID& featureId, CFeatureWrapper& wrapper)
{
    CRefPtr<IFeatureService> service;
    RETURN_IF_FAILED(GetService(service));
    wrapper.Uninitialize();

    CRefPtr<IFeature> feature;
    RETURN_IF_FAILED(service->GetFeature(featureId, feature.Put()));
    return wrapper.Initialize(feature, service);
}

} // namespace vaq
