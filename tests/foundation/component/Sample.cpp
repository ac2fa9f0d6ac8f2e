#include "tests/foundation/component/Sample.h"

#include "standins/common/StandIn.h"

namespace vaq::standin {
namespace {

CRefPtr<IBase> g_kept;

class CSample final : public CObject<test::ISample>
{
public:
    HMODULE GetModule() override { return GetThisModule(); }
    void KeepUntilUnload(IBase* object) override { g_kept = object; }
};

class CPlainFactory final : public CObject<IFactory>
{
public:
    LibResult CreateInstance(const GUID& interfaceId, void** object) override
    {
        return CreateInstanceOf<CSample>(interfaceId, object, nullptr);
    }
};

} // namespace

CRefPtr<IFactory> FindFactory(const GUID& objectId)
{
    if (objectId == test::OBJID_PlainSample) {
        return NewObject<CPlainFactory>();
    }
    return FactoryIf<CSample>(objectId == test::OBJID_Sample);
}

extern "C" IBase* CreateSample()
{
    return NewObject<CSample>().Detach();
}

extern "C" IBase* CreateNothing()
{
    return nullptr;
}

} // namespace vaq::standin
