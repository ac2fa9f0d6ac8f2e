// A stand-in for the feature service. It serves what the program provides as "Features.UpdateManager" and
// "Features.Connection": a collection of the feature's properties, its data object A and its data object B.

#include "sdk/VAQServices.h"
#include "standins/common/StandIn.h"

namespace vaq::standin {
namespace {

class CFeature final : public CObject<IFeature, IFeatureRevision>
{
public:
    explicit CFeature(const wchar_t* name) : m_pszName(name) {}

    HRESULT GetProperties(IKeyValueCollection** out) override { return Give(L"GetProperties", Part(0), out); }
    HRESULT GetDataObjectA(IFeatureData** out) override { return Give(L"GetDataObjectA", Part(1), out); }
    HRESULT GetDataObjectB(IFeatureData** out) override { return Give(L"GetDataObjectB", Part(2), out); }
    HRESULT GetCurrent(IKeyValueCollection** out) override { return Give(L"GetCurrent", Fetch(m_pszName), out); }

private:
    CRefPtr<IBase> Part(size_t key) { return ObjectAt<IBase>(Query<IValueCollection>(Fetch(m_pszName)), key); }

    template <class Interface>
    HRESULT Give(const wchar_t* call, IBase* object, Interface** out)
    {
        const HRESULT hr = Cue(L"%s(%s)", call, m_pszName);
        *out = hr == S_OK ? Query<Interface>(object).Detach() : nullptr;
        return hr;
    }

    const wchar_t* m_pszName;
};

class CFeatureService final : public CObject<IFeatureService>
{
public:
    HRESULT GetFeature(const GUID& featureId, IFeature** feature) override
    {
        const wchar_t* name = featureId == FEATUREID_UpdateManager ? L"UpdateManager"
                              : featureId == FEATUREID_Connection  ? L"Connection"
                                                                   : L"";
        const HRESULT usual = Fetch(name) ? S_OK : HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        return HandOut<CFeature>(Announce(FormatString(L"GetFeature(%s)", name), nullptr, usual), feature, name);
    }
};

} // namespace

CRefPtr<IFactory> FindFactory(const GUID& objectId)
{
    return FactoryIf<CFeatureService>(objectId == CLSID_FeatureService);
}

} // namespace vaq::standin
