#pragma once

#include "foundation/system/qxSynchronize.h"
#include "platform/qxString.h"
#include "sdk/VAQServices.h"

#include <memory>

namespace vaq {

struct CFeatureData
{
    CRefPtr<IFeatureService> m_spService;
    CRefPtr<IFeature> m_spFeature;
    CRefPtr<IKeyValueCollection> m_spProperties;
    CRefPtr<IFeatureData> m_spDataObjectA;
    CRefPtr<IFeatureData> m_spDataObjectB;
    CStringW m_name;
    GUID m_featureId = {};
    ULONGLONG m_revision = 0;
};

// Holds one feature, and reloads it when the service has a newer revision. Threads may share it.
// An operation that needs a feature answers E_POINTER without one.
class CFeatureWrapper
{
public:
    // A failure leaves the wrapper empty, unless it held a feature already.
    HRESULT Initialize(IFeature* feature, IFeatureService* service);
    void Uninitialize();

    bool IsValid() const;
    const wchar_t* GetName() const;
    HRESULT GetFeature(CRefPtr<IFeature>& feature) const;

    // These refresh first.
    HRESULT GetDataObjectA(CRefPtr<IFeatureData>& data);
    HRESULT GetDataObjectB(CRefPtr<IFeatureData>& data);

    HRESULT RefreshIfChanged();
    HRESULT Reload();

private:
    HRESULT Load(IFeature* feature, IFeatureService* service);
    HRESULT GetDataObject(CRefPtr<IFeatureData> CFeatureData::* object, CRefPtr<IFeatureData>& data);

    mutable CCriticalSection m_lock;
    std::unique_ptr<CFeatureData> m_data; // Guarded by m_lock.
};

// These answer kNotFound for a missing item, and leave the output alone when they fail.
HRESULT GetFeatureIdProperty(IKeyValueCollection* properties, GUID* featureId);
HRESULT GetRevisionProperty(IKeyValueCollection* properties, ULONGLONG* revision);
HRESULT GetDataBool(IFeatureData* data, DWORD index, bool* value);
HRESULT QueryFeatureBool(CFeatureWrapper& wrapper, DWORD index, bool* value); // From data object B.
HRESULT QueryFeatureBoolA(CFeatureWrapper& wrapper, DWORD index, bool* value);

} // namespace vaq
