#include "foundation/base/qxObjectBase.h"
#include "sdk/qxTrust.h"
#include "tests/probes/AllocationSpy.h"
#include "tests/support/Test.h"

namespace vaq::test {
namespace {

Texts g_events;

class CThing final : public CObject<ITrustVerifier, IFactory2>
{
public:
    explicit CThing(LibResult constructed = LIB_S_OK) : m_constructed(constructed) {}
    ~CThing() override { g_events.push_back(L"destroyed"); }

    LibResult FinalConstruct() override { return m_constructed; }
    void FinalRelease() override { g_events.push_back(L"final release"); }

    void SetSwitch(bool) override {}
    LibResult CreateInstance(const GUID&, void**) override { return LIB_E_NOTIMPL; }
    LibResult CreateInstanceEx(const GUID&, void**, IModuleLifetimeMgr*) override { return LIB_E_NOTIMPL; }

private:
    LibResult m_constructed;
};

class CManager final : public CObject<IModuleLifetimeMgr>
{
public:
    ~CManager() override { g_events.push_back(L"manager destroyed"); }

    LibResult OnObjectCreated(HMODULE module) override { return Note(L"birth", module); }
    LibResult OnObjectReleased(HMODULE module) override { return Note(L"death", module); }

    LibResult CreateObjectFromModuleEx(HMODULE, const GUID&, const GUID&, DWORD, void**) override { return 0; }
    LibResult CreateObjectFromModule(HMODULE, const GUID&, const GUID&, void**) override { return 0; }
    LibResult CreateObjectFromPathExW(const wchar_t*, const GUID&, const GUID&, DWORD, void**) override { return 0; }
    LibResult CreateObjectFromPathExA(const char*, const GUID&, const GUID&, DWORD, void**) override { return 0; }
    LibResult CreateObjectFromPathW(const wchar_t*, const GUID&, const GUID&, void**) override { return 0; }
    LibResult CreateObjectFromPathA(const char*, const GUID&, const GUID&, void**) override { return 0; }

    LibResult m_answer = LIB_S_OK;

private:
    LibResult Note(const wchar_t* event, HMODULE module)
    {
        EXPECT_EQ(module, GetModuleHandleW(nullptr));
        g_events.push_back(event);
        return m_answer;
    }
};

TEST(ObjectBase, AnswersItsIdsWithOneSharedCount)
{
    const CRefPtr<CThing> thing = NewObject<CThing>();
    IFactory2* second = thing;
    EXPECT_EQ(Query<IBase>(second), thing->AsBase());
    EXPECT_EQ(Query<ITrustVerifier>(second), thing->AsBase());
    EXPECT_EQ(Query<IFactory>(thing->AsBase()), second);

    void* object = second;
    EXPECT_EQ(second->QueryInterface(IID_IFileTrust, &object), LIB_E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(second->QueryInterface(IID_IBase, nullptr), LIB_E_INVALIDARG);
    EXPECT_EQ(second->AddRef(), 2U);
    EXPECT_EQ(thing->AsBase()->Release(), 1U);
}

TEST(ObjectBase, IsGoneBeforeItsManagerHearsOfItAndTheManagerAfterThat)
{
    CRefPtr<CThing> thing = NewObject<CThing>();
    EXPECT_EQ(thing->AttachLifetimeManager(NewObject<CManager>()), LIB_S_OK);
    EXPECT_EQ(g_objectCount, 2U);
    EXPECT_EQ(thing.Detach()->Release(), 0U);
    EXPECT_EQ(g_events, (Texts{L"birth", L"final release", L"destroyed", L"death", L"manager destroyed"}));
    EXPECT_EQ(g_objectCount, 0U);
}

TEST(ObjectBase, KeepsItsManagerWhenAnotherRefusesTheBirth)
{
    const CRefPtr<CThing> thing = NewObject<CThing>();
    const CRefPtr<CManager> refusing = NewObject<CManager>();
    refusing->m_answer = LIB_E_ACCESSDENIED;
    thing->SetLifetimeManager(NewObject<CManager>());
    IModuleLifetimeMgr* held = thing->GetLifetimeManager();
    thing->SetLifetimeManager(held);

    EXPECT_EQ(thing->AttachLifetimeManager(refusing), LIB_E_ACCESSDENIED);
    EXPECT_EQ(thing->GetLifetimeManager(), held);
    EXPECT_EQ(thing->AttachLifetimeManager(nullptr), LIB_S_OK);
    EXPECT_EQ(g_events, (Texts{L"birth", L"manager destroyed"}));
}

TEST(ObjectBase, AFactoryReportsNoDeathOfAnObjectThatItDidNotHandOut)
{
    const CRefPtr<CManager> manager = NewObject<CManager>();
    CRefPtr<IFactory> object;
    EXPECT_EQ(CreateInstanceOf<CThing>(IID_IFileTrust, object.PutVoid(), manager), LIB_E_NOINTERFACE);
    EXPECT_EQ(CreateInstanceOf<CThing>(IID_IFactory, object.PutVoid(), manager, LIB_E_FAIL), LIB_E_FAIL);
    CAllocationSpy spy;
    spy.FailAt(0, Shortage::Once);
    EXPECT_EQ(CreateInstanceOf<CThing>(IID_IFactory, object.PutVoid(), manager), LIB_E_OUTOFMEMORY);
    EXPECT_EQ(g_objectCount, 1U);

    EXPECT_EQ(CreateInstanceOf<CThing>(IID_IFactory, object.PutVoid(), manager), LIB_S_OK);
    object.Reset();
    EXPECT_EQ(std::ranges::count(g_events, L"death"), 1);
    EXPECT_EQ(std::ranges::count(g_events, L"birth"), 0);
}

TEST(ObjectBase, CountsReferencesFromManyThreads)
{
    CRefPtr<CThing> thing = NewObject<CThing>();
    RunOnThreads(8, [&](size_t) {
        for (int round = 0; round < 100'000; ++round) {
            Query<IFactory>(thing->AsBase());
        }
    });
    EXPECT_EQ(thing.Detach()->Release(), 0U);
}

} // namespace
} // namespace vaq::test
