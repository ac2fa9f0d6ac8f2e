#pragma once

#include "engine/include/ZEF_FeatureWrapper.h"

namespace vaq {

// Reaches the feature service, which it creates on first use.
class CFeatureServiceClient
{
public:
    HRESULT GetService(CRefPtr<IFeatureService>& service);

    // Replaces the feature that the wrapper holds.
    HRESULT OpenFeature(const GUID& featureId, CFeatureWrapper& wrapper);

private:
    CCriticalSection m_lock;
    CRefPtr<IFeatureService> m_spService; // Guarded by m_lock.
};

inline HRESULT OpenFeature(const GUID& featureId, CFeatureWrapper& wrapper)
{
    return CFeatureServiceClient().OpenFeature(featureId, wrapper);
}

} // namespace vaq
