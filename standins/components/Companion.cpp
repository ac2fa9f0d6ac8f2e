// A stand-in for the deployment companion. It deploys nothing; its callback data is what the program provides as
// "VrDvCbk.CallbackData".

#include "sdk/VAQInstaller.h"
#include "standins/common/StandIn.h"

namespace vaq::standin {
namespace {

// The order of the bases puts the IBase table one pointer behind the deployment table.
class CCompanion final : public IDeploymentCallback, public CObject<IBase>
{
public:
    using CObject::Release;

    ~CCompanion() override { Cue(L"Close()"); }

    LibResult QueryInterface(const GUID& interfaceId, void** object) override
    {
        if (interfaceId != IID_IDeploymentCallback) {
            return CObject::QueryInterface(interfaceId, object);
        }
        AddRef();
        *object = static_cast<IDeploymentCallback*>(this);
        return LIB_S_OK;
    }

    void SetPackageName(const wchar_t* name) override { Cue(L"SetPackageName(%s)", name); }
    DWORD Deploy(bool flag) override { return Cue(L"Deploy(%d)", flag); }

    DWORD PassThrough(const wchar_t* text, DWORD value, bool flag) override
    {
        return Cue(L"PassThrough(%s, %lu, %d)", text, value, flag);
    }

    // Any answer but S_OK gives no data.
    IKeyValueCollection* GetCallbackData() override
    {
        m_spData = Cue(L"GetCallbackData()") == S_OK ? Query<IKeyValueCollection>(Fetch(L"CallbackData")) : nullptr;
        return m_spData;
    }

private:
    CRefPtr<IKeyValueCollection> m_spData;
};

} // namespace

CRefPtr<IFactory> FindFactory(const GUID& objectId)
{
    return FactoryIf<CCompanion>(objectId == CLSID_DeploymentCallback);
}

} // namespace vaq::standin
