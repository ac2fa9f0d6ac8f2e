#include "foundation/component/qxKelDllLifetimeMgr.h"
#include "foundation/component/qxKelInstanceFactoryImpl.h"
#include "foundation/component/qxKelModuleLifetimeMgrImpl.h"
#include "sdk/qxCollections.h"
#include "sdk/qxTrust.h"
#include "sdk/qxValues.h"
#include "tests/foundation/component/ComponentTest.h"
#include "tests/probes/AllocationSpy.h"

namespace vaq::test {
namespace {

constexpr GUID kId = OBJID_Sample;

class InstanceFactory : public ComponentTest
{
protected:
    LibResult TryCreate(const GUID& objectId = kId, const GUID& interfaceId = IID_ISample)
    {
        CRefPtr<IBase> object;
        const LibResult result = m_factory->CreateInstance(objectId, interfaceId, object.PutVoid());
        EXPECT_EQ(SUCCEEDED(result), object != nullptr);
        return result;
    }

    // Loads Sample.dll for the test itself.
    HMODULE LoadSample()
    {
        EXPECT_TRUE(m_library.Load(m_sample.c_str()));
        return m_library.GetHandle();
    }

    CreatorFunction LoadCreator() { return FindExport<CreatorFunction>(LoadSample(), "CreateSample"); }

    // The registration counts up and down, and keeps Sample.dll loaded for just that long.
    void ExpectServes(const std::function<LibResult()>& registerSample)
    {
        ASSERT_EQ(registerSample(), LIB_S_OK);
        ASSERT_EQ(registerSample(), LIB_S_OK);
        m_library.Free();
        EXPECT_EQ(m_factory->Unregister(kId), LIB_S_OK);
        ASSERT_TRUE(IsLoaded(m_sample));
        EXPECT_EQ(TryCreate(), LIB_S_OK);
        EXPECT_EQ(TryCreate(kId, kUnknownId), LIB_E_NOINTERFACE);

        EXPECT_EQ(m_factory->Unregister(kId), LIB_S_OK);
        EXPECT_EQ(m_factory->Unregister(kId), LIB_E_INVALIDARG);
        EXPECT_FALSE(IsLoaded(m_sample));
    }

    CDynamicLibrary m_library;
    const wchar_t* const m_path = m_sample.c_str();
    const CRefPtr<IModuleLifetimeMgr> m_manager = CModuleLifetimeMgrImpl::Create();
    const CRefPtr<IInstanceFactory> m_factory = CreateInstanceFactory();
};

TEST_F(InstanceFactory, OfTheModuleKnowsTheBuiltInObjectsWithoutTheRepository)
{
    m_installation.Install(L"qxSet.dll");
    IInstanceFactory* factory = GetInstanceFactory();
    ASSERT_TRUE(factory);
    EXPECT_EQ(GetInstanceFactory(), factory);
    for (const GUID& objectId : {OBJID_IndexValueCollection, OBJID_KeyValueCollection, OBJID_String, OBJID_Memory,
                                 OBJID_Digest16, OBJID_Digest20, OBJID_Digest32, OBJID_Digest64}) {
        CRefPtr<ICloneable> object;
        EXPECT_EQ(factory->CreateInstance(objectId, IID_ICloneable, object.PutVoid()), LIB_S_OK) << TextOf(objectId);
    }
    EXPECT_EQ(factory->CreateInstance(kUnknownId, IID_IBase, nullptr), LIB_E_INVALIDARG);
    EXPECT_EQ(m_stage.Calls(), Texts());
}

TEST_F(InstanceFactory, KeepsTheDllOfARegistrationLoaded)
{
    ExpectServes([&] { return m_factory->RegisterDll(kId, m_path); });
    ExpectServes([&] { return m_factory->RegisterModule(kId, LoadSample()); });
    ExpectServes([&] { return m_factory->RegisterDllExport(kId, m_path, "CreateSample"); });
    ExpectServes([&] { return m_factory->RegisterModuleExport(kId, LoadSample(), "CreateSample"); });
    ExpectServes([&] { return m_factory->RegisterCreator(kId, LoadCreator()); });
    EXPECT_EQ(m_stage.Calls(L"qxVrTrst"), Texts());
}

TEST_F(InstanceFactory, FindsTheModuleOfAFunctionOnASystemWithoutGetModuleHandleEx)
{
    const auto getProcAddress = +[](HMODULE module, const char* name) {
        static const auto real = REAL("kernel32", GetProcAddress);
        return std::string_view(name) == "GetModuleHandleExW" ? nullptr : real(module, name);
    };
    getProcAddress(GetThisModule(), "The real function is looked up before the hook is set");
    const CImportHook hook(GetThisModule(), "GetProcAddress", getProcAddress);

    ExpectServes([&] { return m_factory->RegisterCreator(kId, LoadCreator()); });
    EXPECT_TRUE(CreateInstanceFactory()->IsRegistered(OBJID_String));
    int onTheStack = 0;
    EXPECT_EQ(m_factory->RegisterCreator(kId, reinterpret_cast<CreatorFunction>(&onTheStack)), LIB_E_INVALIDARG);
}

TEST_F(InstanceFactory, LeavesTheDllToALifetimeManagerWithTheFlagsGiven)
{
    const CTestClock clock;
    m_installation.RegisterObject(kId, L"%INSTALLDIR%\\Sample.dll");
    EXPECT_EQ(m_factory->RegisterFromRepository(kUnknownId, m_manager, 0), LIB_E_INVALIDARG);
    ASSERT_EQ(m_factory->RegisterFromRepository(kId, m_manager, LoadFlag::VerifyTrust), LIB_S_OK);
    ASSERT_EQ(m_factory->RegisterViaLifetimeMgr(OBJID_PlainSample, m_path, m_manager, 0), LIB_S_OK);
    EXPECT_FALSE(IsLoaded(m_sample));

    EXPECT_EQ(TryCreate(), LIB_S_OK);
    CTestClock::Advance(CTestClock::PastIdleLimit);
    EXPECT_EQ(CDllLifetimeMgr::UnloadUnused(nullptr), LIB_S_OK);
    m_stage.Answer(L"qxVrTrst.CheckFile", IFileTrust::NotTrusted);
    EXPECT_EQ(TryCreate(), LIB_E_BAD_FORMAT);
    EXPECT_EQ(TryCreate(OBJID_PlainSample), LIB_S_OK);
}

TEST_F(InstanceFactory, RefusesBadRegistrationsAndKeepsNothingOfThem)
{
    const std::wstring tooLong(260, L'x');
    int onTheStack = 0;
    for (const LibResult result : {
             m_factory->RegisterCreator(kId, nullptr),
             m_factory->RegisterCreator(kId, reinterpret_cast<CreatorFunction>(&onTheStack)),
             m_factory->RegisterModule(kId, nullptr),
             m_factory->RegisterDll(kId, nullptr),
             m_factory->RegisterDll(kId, L""),
             m_factory->RegisterDll(kId, tooLong.c_str()),
             m_factory->RegisterDll(kUnknownId, m_path),
             m_factory->RegisterDllExport(kId, m_path, nullptr),
             m_factory->RegisterModuleExport(kId, nullptr, "CreateSample"),
             m_factory->RegisterViaLifetimeMgr(kId, m_path, nullptr, 0),
             m_factory->RegisterViaLifetimeMgr(kId, m_path, m_manager, 4),
             m_factory->RegisterViaLifetimeMgr(kId, tooLong.c_str(), m_manager, 0),
         }) {
        EXPECT_EQ(result, LIB_E_INVALIDARG);
    }
    EXPECT_EQ(m_factory->RegisterDll(kId, L"Missing.dll"), LIB_E_FAIL);
    EXPECT_EQ(m_factory->RegisterDll(kId, L"msimg32.dll"), LIB_E_PROC_NOT_FOUND);
    EXPECT_EQ(m_factory->RegisterDllExport(kId, m_path, "Missing"), LIB_E_PROC_NOT_FOUND);
    EXPECT_FALSE(m_factory->IsRegistered(kId) || IsLoaded(m_sample) || IsLoaded(L"msimg32.dll"));

    EXPECT_EQ(m_factory->RegisterViaLifetimeMgr(kUnknownId, tooLong.c_str() + 1, m_manager, 3), LIB_S_OK);
    EXPECT_EQ(m_factory->RegisterDllExport(kId, m_path, "CreateNothing"), LIB_S_OK);
    EXPECT_EQ(TryCreate(), LIB_E_OUTOFMEMORY);
}

TEST_F(InstanceFactory, TakesAnIdAgainOnlyFromTheSameSource)
{
    const std::wstring namesake = InstallNamesake();
    const std::wstring upperCase = m_installation.PathOf(L"SAMPLE.DLL");
    const CreatorFunction creator = LoadCreator();
    const HMODULE module = m_library.GetHandle();
    const CRefPtr<IModuleLifetimeMgr> otherManager = CModuleLifetimeMgrImpl::Create();
    IInstanceFactory& factory = *m_factory;

    // Each source, and the letters of those that it accepts after it.
    const struct
    {
        char letter;
        std::string_view accepts;
        std::function<LibResult()> add;
    } sources[] = {
        {'a', "ab", [&] { return factory.RegisterCreator(kId, creator); }},
        {'b', "abc", [&] { return factory.RegisterModuleExport(kId, module, "CreateSample"); }},
        {'c', "abc", [&] { return factory.RegisterDllExport(kId, upperCase.c_str(), "CreateSample"); }},
        {'d', "d", [&] { return factory.RegisterDllExport(kId, m_path, "CreateNothing"); }},
        {'e', "e", [&] { return factory.RegisterDllExport(kId, namesake.c_str(), "CreateSample"); }},
        {'f', "f", [&] { return factory.RegisterCreator(kId, []() -> IBase* { return nullptr; }); }},
        {'g', "gh", [&] { return factory.RegisterModule(kId, module); }},
        {'h', "gh", [&] { return factory.RegisterDll(kId, upperCase.c_str()); }},
        {'i', "i", [&] { return factory.RegisterDll(kId, namesake.c_str()); }},
        {'j', "jk", [&] { return factory.RegisterViaLifetimeMgr(kId, upperCase.c_str(), m_manager, 0); }},
        {'k', "jk", [&] { return factory.RegisterViaLifetimeMgr(kId, namesake.c_str(), m_manager, 1); }},
        {'l', "l", [&] { return factory.RegisterViaLifetimeMgr(kId, L"Other.dll", m_manager, 0); }},
        {'m', "m", [&] { return factory.RegisterViaLifetimeMgr(kId, m_path, otherManager, 0); }},
    };
    for (const auto& first : sources) {
        ASSERT_EQ(first.add(), LIB_S_OK) << first.letter;
        std::string accepted;
        for (const auto& second : sources) {
            if (const LibResult result = second.add(); result != LIB_E_INVALIDARG) {
                accepted += second.letter;
                factory.Unregister(kId);
            }
        }
        EXPECT_EQ(accepted, first.accepts) << first.letter;
        EXPECT_EQ(factory.RegisterViaLifetimeMgr(kId, nullptr, m_manager, 0), LIB_E_INVALIDARG);
        factory.Unregister(kId);
    }
    EXPECT_FALSE(IsLoaded(namesake));
}

TEST_F(InstanceFactory, RegistersWhatTheSettingsStoreOrTheRegistryNamesOnFirstUse)
{
    m_installation.Install(L"qxSet.dll");
    const std::wstring uncounted = m_installation.Install(L"Uncounted.dll");
    m_installation.Write(SettingsKey(L"Tarnwell\\OBJID\\" + TextOf(kId)), L"InProc64", L"%INSTALLDIR%\\Sample.dll");
    m_installation.RegisterObject(OBJID_PlainSample, uncounted);

    for (const GUID& objectId : {kId, OBJID_PlainSample}) {
        EXPECT_TRUE(m_factory->CanCreate(objectId));
        EXPECT_FALSE(m_factory->IsRegistered(objectId));
        EXPECT_EQ(TryCreate(objectId), LIB_S_OK);
        EXPECT_TRUE(m_factory->IsRegistered(objectId));
    }
    EXPECT_TRUE(IsLoaded(m_sample) && IsLoaded(uncounted));
    EXPECT_EQ(m_stage.Calls(L"qxVrTrst.CheckFile"), Texts{L"qxVrTrst.CheckFile(qxSet.dll)"});
    EXPECT_FALSE(m_factory->CanCreate(kUnknownId));
    EXPECT_EQ(TryCreate(kUnknownId), LIB_E_INVALIDARG);
}

TEST_F(InstanceFactory, KeepsAnUnregisteredDllUntilTheCreationInProgressHasEnded)
{
    ASSERT_EQ(m_factory->RegisterDll(kId, m_path), LIB_S_OK);
    m_stage.On(L"Sample.CreateInstance", [&](IBase*) {
        CBackground([&] { EXPECT_EQ(m_factory->Unregister(kId), LIB_S_OK); }).Join();
        EXPECT_TRUE(IsLoaded(m_sample));
        return LIB_E_ACCESSDENIED;
    });
    EXPECT_EQ(TryCreate(), LIB_E_ACCESSDENIED);
    EXPECT_FALSE(IsLoaded(m_sample));
}

TEST_F(InstanceFactory, LetsADllCallBackWhileItIsLoadedAndFreed)
{
    Texts events;
    const auto callBack = [&](const wchar_t* event) {
        EXPECT_EQ(TryCreate(OBJID_String, IID_IString), LIB_S_OK);
        events.push_back(event);
        return S_OK;
    };
    m_stage.On(L"Sample.Load", [&](IBase*) { return callBack(L"load"); });
    CBackground([&] {
        CRefPtr<ISample> sample;
        ASSERT_EQ(m_factory->RegisterDll(kId, m_path), LIB_S_OK);
        ASSERT_EQ(m_factory->CreateInstance(kId, IID_ISample, sample.PutVoid()), LIB_S_OK);
        sample->KeepUntilUnload(NewObject<CLastWill>([&] { callBack(L"unload"); }));
        sample.Reset();
        m_factory->Unregister(kId);
    }).Join();
    EXPECT_EQ(events, (Texts{L"load", L"unload"}));
}

// The objects die inside their creation, since none may outlive its DLL's registration.
TEST_F(InstanceFactory, RegistersCreatesAndUnregistersOnManyThreads)
{
    RunOnThreads(6, [&](size_t thread) {
        for (int round = 0; round < 80; ++round) {
            if (thread % 2 == 0) {
                ASSERT_EQ(m_factory->RegisterDll(kId, m_path), LIB_S_OK);
                ASSERT_EQ(TryCreate(), LIB_S_OK);
                ASSERT_EQ(m_factory->Unregister(kId), LIB_S_OK);
            } else {
                const LibResult result = TryCreate(kId, kUnknownId);
                ASSERT_TRUE(result == LIB_E_NOINTERFACE || result == LIB_E_INVALIDARG) << result;
            }
        }
    });
    EXPECT_FALSE(m_factory->IsRegistered(kId) || IsLoaded(m_sample));
}

// Without a stage, whose own allocations would fail too.
TEST(InstanceFactoryWithoutMemory, LeaksNothingAndLeavesNothingLoaded)
{
    const CInstallation installation(GetSandbox(), GetBinaries());
    const Texts dlls = {installation.Install(L"qxVrTrst.dll"), installation.Install(L"qxSet.dll"),
                        installation.Install(L"Sample.dll")};
    installation.Write(SettingsKey(L"Tarnwell\\OBJID\\" + TextOf(kId)), L"InProc64", L"%INSTALLDIR%\\Sample.dll");
    installation.RegisterObject(OBJID_PlainSample, dlls[2]);
    ASSERT_TRUE(g_ObjectRepository.IsRegistered(kId));

    CAllocationSpy spy;
    const size_t tried = ForEachAllocationFailure(spy, [&](auto arm) {
        arm();
        LibResult result = LIB_E_OUTOFMEMORY;
        if (const CRefPtr<IInstanceFactory> factory = CreateInstanceFactory()) {
            CRefPtr<ISample> sample;
            factory->CanCreate(kUnknownId);
            result = factory->CreateInstance(kId, IID_ISample, sample.PutVoid());
        }
        const bool failed = spy.StopFailing();
        EXPECT_TRUE(failed || result == LIB_S_OK);

        g_ObjectRepository.IsRegistered(kUnknownId); // Fills the repository as it was.
        EXPECT_EQ(spy.GetBytesInUse(), 0);
        EXPECT_EQ(g_objectCount, 0U);
        EXPECT_TRUE(std::ranges::none_of(dlls, IsLoaded));
        return failed;
    });
    EXPECT_GT(tried, 0U);
    RecordProperty("tried", tried);
}

} // namespace
} // namespace vaq::test
