#include "foundation/base/qxResultMapping.h"
#include "foundation/component/qxKelInstanceFactoryImpl.h"
#include "foundation/system/qxSingleton.h"
#include "foundation/values/qxKelBuiltInObjects.h"

namespace vaq {
namespace {

CSingleton<IInstanceFactory> g_InstanceFactory;

} // namespace

CRefPtr<IInstanceFactory> CreateInstanceFactory()
{
    CRefPtr<IInstanceFactory> factory = NewObject<CInstanceFactoryImpl>();
    RETURN_UNLESS(factory, nullptr);
    for (const auto& [objectId, create] : GetBuiltInObjects()) {
        TRACE_IF_FAILED(factory->RegisterCreator(objectId, create));
    }
    return factory;
}

IInstanceFactory* GetInstanceFactory()
{
    return g_InstanceFactory.Get([] { return CreateInstanceFactory().Detach(); });
}

} // namespace vaq
