#include "foundation/system/qxVersionInfo.h"
#include "sdk/VAQServices.h"
#include "sdk/qxSettings.h"
#include "sdk/qxTrust.h"
#include "tests/engine/EngineTest.h"
#include "tests/engine/LifetimeWitness.h"
#include "tests/probes/AllocationSpy.h"
#include "tests/probes/TraceSpy.h"

#include <set>

namespace vaq::test {
namespace {

using ModuleTest = EngineTest;

template <class T>
const T* At(HMODULE module, DWORD offset)
{
    return reinterpret_cast<const T*>(reinterpret_cast<const BYTE*>(module) + offset);
}

TEST_F(ModuleTest, ImageIsHardenedAndShowsOnlyItsDocumentedSurface)
{
    const HMODULE module = m_engine->GetHandle();
    const auto& header = At<IMAGE_NT_HEADERS>(module, At<IMAGE_DOS_HEADER>(module, 0)->e_lfanew)->OptionalHeader;
    constexpr WORD kHardening = IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE | IMAGE_DLLCHARACTERISTICS_NX_COMPAT;
    EXPECT_EQ(header.DllCharacteristics & kHardening, kHardening);

    const DWORD exports = header.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress;
    EXPECT_EQ(At<IMAGE_EXPORT_DIRECTORY>(module, exports)->NumberOfNames, 5U);
    EXPECT_EQ(FindExport<GetFactoryFunction>(module, MAKEINTRESOURCEA(1)), m_engine->GetFactory);
    EXPECT_EQ(FindExport<GetObjectCountFunction>(module, MAKEINTRESOURCEA(2)), m_engine->GetObjectCount);

    const std::set<std::string> allowed = {"ADVAPI32.dll", "KERNEL32.dll", "OLEAUT32.dll", "SHELL32.dll", "SHLWAPI.dll",
                                           "USER32.dll",   "VERSION.dll",  "msvcrt.dll",   "ole32.dll"};
    const DWORD imports = header.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    for (const auto* library = At<IMAGE_IMPORT_DESCRIPTOR>(module, imports); library->Name != 0; ++library) {
        EXPECT_TRUE(allowed.contains(At<char>(module, library->Name))) << At<char>(module, library->Name);
    }

    CVersionInfo version;
    ASSERT_TRUE(version.Load(m_installation.PathOf(L"VAQEngine.dll").c_str()));
    EXPECT_STREQ(version.GetString(L"CompanyName"), L"Quorvane");
}

TEST_F(ModuleTest, FactoryServesOnlyTheWorkerAndCountsItsObjects)
{
    const DWORD before = m_engine->GetObjectCount();
    auto* untouched = reinterpret_cast<IFactory*>(1);
    EXPECT_EQ(m_engine->GetFactory(OBJID_String, &untouched), LIB_E_INVALIDARG);
    EXPECT_EQ(untouched, reinterpret_cast<IFactory*>(1));
    EXPECT_EQ(m_engine->GetFactory(OBJID_Worker, nullptr), LIB_E_INVALIDARG);

    CRefPtr<IFactory> factory;
    ASSERT_EQ(m_engine->GetFactory(OBJID_Worker, factory.Put()), LIB_S_OK);
    EXPECT_EQ(Query<IFactory2>(factory).Get(), factory.Get());
    EXPECT_FALSE(Query<IWorker>(factory));

    CRefPtr<IWorker> worker;
    EXPECT_EQ(factory->CreateInstance(IID_IString, worker.PutVoid()), LIB_E_NOINTERFACE);
    EXPECT_EQ(factory->CreateInstance(IID_IWorker, nullptr), LIB_E_INVALIDARG);
    EXPECT_EQ(m_engine->GetObjectCount(), before + 1);

    ASSERT_EQ(factory->CreateInstance(IID_IWorker2, worker.PutVoid()), LIB_S_OK);
    factory.Reset();
    EXPECT_EQ(Query<IBase>(Query<IUpdateCallbackSink>(Query<IUpdateEventSink>(worker))).Get(), worker.Get());
    EXPECT_EQ(worker.Detach()->Release(), 0U);
    EXPECT_EQ(m_engine->GetObjectCount(), before);
}

// A host hears of a lack of memory by LIB_E_OUTOFMEMORY alone: nothing is recorded or traced.
TEST_F(ModuleTest, FactoriesAnswerALackOfMemoryByItsCodeAlone)
{
    {
        const CGlobalLogger logger(/*level=*/5);
        ReloadEngine();
    }
    CRefPtr<IFactory> factory;
    ASSERT_EQ(m_engine->GetFactory(OBJID_Worker, factory.Put()), LIB_S_OK);
    const DWORD objects = m_engine->GetObjectCount();
    CTraceSpy traces(m_engine->GetHandle());
    CAllocationSpy spy(m_engine->GetHandle());

    spy.FailAt(0, Shortage::Once);
    auto* untouched = reinterpret_cast<IFactory*>(1);
    EXPECT_EQ(m_engine->GetFactory(OBJID_Worker, &untouched), LIB_E_OUTOFMEMORY);
    EXPECT_EQ(untouched, reinterpret_cast<IFactory*>(1));
    EXPECT_TRUE(spy.StopFailing());

    const size_t tried = ForEachAllocationFailure(spy, [&](const auto& arm) {
        CRefPtr<IWorker> worker;
        arm();
        const LibResult result = factory->CreateInstance(IID_IWorker, worker.PutVoid());
        const bool failed = spy.StopFailing();
        EXPECT_EQ(result, failed ? LIB_E_OUTOFMEMORY : LIB_S_OK);
        EXPECT_EQ(worker == nullptr, failed);
        return failed;
    });
    EXPECT_GT(tried, 0U);
    EXPECT_EQ(m_engine->GetObjectCount(), objects);
    EXPECT_EQ(traces.Take().size(), 0U);
}

TEST_F(ModuleTest, WorkerReportsOnlyItsDeathToTheManagerItWasGiven)
{
    const auto witness = NewObject<CLifetimeWitness>();
    CRefPtr<IWorker> worker = witness->CreateWorker(*m_engine);
    EXPECT_EQ(static_cast<IWithLifetime<IWorker>*>(worker.Get())->GetLifetimeManager(), witness.Get());

    worker.Reset();
    EXPECT_TRUE(witness->AwaitAllDeaths());
}

// A pointer to a virtual function holds its offset in the table, plus one.
template <class Member>
size_t SlotOf(Member member)
{
    return (std::bit_cast<std::array<size_t, 2>>(member)[0] - 1) / sizeof(void*);
}

// The stand-ins share our headers, so a slot that has moved would fool every other test.
TEST(Interfaces, KeepTheirSlotNumbers)
{
#define SLOT(function, number) EXPECT_EQ(SlotOf(&function), number##U)
    SLOT(IWithLifetime<IWorker>::GetLifetimeManager, 11);
    SLOT(IWithLifetime<IInstanceFactory>::AttachLifetimeManager, 16);
    SLOT(IModuleLifetimeMgr::OnObjectCreated, 10);
    SLOT(IFactory2::CreateInstanceEx, 4);
    SLOT(IWorker::Abort, 6);
    SLOT(IWorker::SetOptionsAndStart, 10);
    SLOT(IWorkerClient::OnSkipped, 9);
    SLOT(IWorkerOptions::GetOptionList, 11);
    SLOT(IUpdateSession::Abort, 7);
    SLOT(IUpdateSession::SetEventSink, 8);
    SLOT(IComponentSync::Sync, 6);
    SLOT(IFileTrust::CheckFile, 5);
    SLOT(IFileTrust::SetCheckOption, 14);
    SLOT(ISettingsManager::OpenKeyEnumerator, 8);
    SLOT(ISettingsManagerEx::GetSettings, 5);
    SLOT(ISettingsManagerEx::PutSettings, 27);
    SLOT(ISettingsBatchSource::CreateBatch, 41);
    SLOT(ISettingsBatch::PutSettings, 4);
    SLOT(ISettingsBatch::End, 8);
    SLOT(ISettings::PutDword, 5);
    SLOT(ISettings::GetString, 7);
    SLOT(ISettings::PutString, 9);
    SLOT(ISettings::PutBinary, 13);
    SLOT(ISettings::EnumerateSubKeys, 17);
    SLOT(ISettingsKeyList::GetAt, 6);
    SLOT(ISettingsString::GetString, 19);
    SLOT(ISettingsQword::GetQword, 32);
    SLOT(ISettingsQword::PutQword, 34);
    SLOT(IFeatureData::GetBool, 32);
    SLOT(IIpcChannelFactory::OpenChannel, 5);
    SLOT(IJobManager::GetInterface, 5);
    SLOT(IRebootPromptScheduler::Schedule, 19);
    SLOT(IAntivirusNotify::OnMalwareDefs, 4);
    SLOT(IFirewallNotify::OnNetworkRuleDefs, 4);
    SLOT(IDefinitionsManager::GetCurrentContent, 22);
    SLOT(IDefinitionsManager::IsManaged, 46);
    SLOT(IDefinitionsManager::SelectContent, 53);
    SLOT(IDefinitionsManager::OnContentUpdated, 94);
    SLOT(IAuthorizationManager::Release, 2);
    SLOT(IDeploymentManager::Release, 3);
    SLOT(IDeploymentManager::DeployEx, 4);
    SLOT(IDeploymentCallback::GetCallbackData, 4);
#undef SLOT
}

} // namespace
} // namespace vaq::test
