#include "foundation/system/qxOsVersion.h"
#include "tests/engine/EngineTest.h"
#include "tests/probes/AllocationSpy.h"
#include "tests/probes/TraceSpy.h"

#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <span>

namespace vaq::test {
namespace {

// A call that a manager makes to code it does not own, from inside which the installer ends the manager.
template <class Manager>
struct OutCall
{
    const wchar_t* inside;
    LONG answer;
    DWORD (*call)(Manager&);
    DWORD result;
    Texts work; // What the manager calls meanwhile, the companion's end included.
};

// The deployment manager's operations that call out, as the tests make them.
DWORD SetName(IDeploymentManager& manager)
{
    manager.SetPackageName(L"standarddefs");
    return 0;
}

DWORD PassThrough(IDeploymentManager& manager)
{
    return manager.PassThrough(L"text", 5, true);
}

DWORD Deploy(IDeploymentManager& manager)
{
    return manager.Deploy(true);
}

DWORD DeployEx(IDeploymentManager& manager)
{
    return manager.DeployEx(true, true);
}

// Each way in which the installer may end a manager: by Release, or by Destroy with these flags.
const struct
{
    const wchar_t* name;
    bool release;
    DWORD flags;
} Endings[] = {
    {L"Release", true, 1},
    {L"Destroy(1)", false, 1},
    {L"Destroy(0)", false, 0},
};

class InstallerTest : public EngineTest
{
protected:
    void ProvideDeployment(const wchar_t* package, DWORD outcome = ReturnStatus_Deployed)
    {
        m_stage.ForgetCalls();
        m_stage.Provide(L"VrDvCbk.CallbackData", MakeRecord({{CallbackDataKey::ContentType, MakeString(package)},
                                                             {CallbackDataKey::ReturnStatus, outcome},
                                                             {CallbackDataKey::Details, MakeRecord({{1, L"where"}})}}));
    }

    void TraceEverything()
    {
        const CGlobalLogger logger(/*level=*/5);
        ReloadEngine();
    }

    static bool AnyContains(const std::vector<TracedMessage>& messages, const wchar_t* text)
    {
        return std::ranges::any_of(messages, [&](const TracedMessage& message) { return message.Contains(text); });
    }

    // Ends a manager from inside each call in each way, and checks that the call finished first, that nothing touched
    // the object once it was freed, and that its memory was freed exactly when the end asked for that.
    template <class Manager>
    void EndFromInside(Manager* (*create)(), std::span<const OutCall<Manager>> cases)
    {
        for (const auto& [inside, answer, call, result, work] : cases) {
            for (const auto& [way, release, flags] : Endings) {
                m_stage.ForgetCalls();
                CAllocationSpy spy(m_engine->GetHandle());
                spy.KeepFreedBlocks();
                Manager* manager = create();
                Manager* owned = manager;
                const std::wstring row = std::wstring(inside) + L", " + way;
                m_stage.On(inside, [&, answer, release, flags](IBase*) {
                    if (Manager* ending = std::exchange(owned, nullptr)) {
                        if (release) {
                            ending->Release();
                        } else {
                            EXPECT_EQ(ending->Destroy(flags), ending) << row;
                        }
                        EXPECT_EQ(m_stage.Calls(L"VrDvCbk.Close"), Texts{})
                            << row << ": ended before its call returned";
                    }
                    return answer;
                });
                const DWORD answered = call(*manager);
                m_stage.ForgetRules();

                EXPECT_EQ(owned, nullptr) << row;
                EXPECT_EQ(answered, result) << row;
                EXPECT_EQ(Calls({L"VrDvCbk.", L"VornDCD.On", L"qxSet."}), work) << row;
                EXPECT_EQ(GetModuleHandleW(L"VrDvCbk.dll"), nullptr) << row;
                EXPECT_EQ(spy.CountFreedBlocksWritten(), 0U) << row;
                const bool freed = (flags & 1) != 0;
                EXPECT_EQ(spy.WasFreed(manager), freed) << row;
                EXPECT_EQ(spy.GetBytesInUse(), freed ? 0 : static_cast<ptrdiff_t>(_msize(manager))) << row;
                if (!freed) {
                    // The engine takes its memory from the C runtime's heap, which this program shares.
                    std::free(manager);
                }
            }
        }
    }
};

TEST_F(InstallerTest, OnlyTheFlavourInUseIsAuthorized)
{
    const struct
    {
        const wchar_t* package;
        DWORD usually, inLowBandwidthMode;
    } cases[] = {
        {L"StandardDefs", 0, 104},
        {L"MALWARE SIGNATURES 1.5 STD X64", 0, 104},
        {L"malware signatures 3 std x32", 0, 104},
        {L"compactmodel_static", 104, 0},
        {L"malware signatures 3.1 std x32", 104, 0},
        {L"threatfeeddefs", 0, 0},
        {L"RuntimeDefs", 0, 0},
        {L"anything else", 0, 0},
        {nullptr, 0, 0},
    };
    const auto manager = Adopt(m_engine->CreateAuthorizationManager2Instance());
    for (const bool lowBandwidth : {false, true}) {
        SetLowBandwidthMode(lowBandwidth);
        for (const auto& [package, usually, inLowBandwidthMode] : cases) {
            manager->SetPackageName(package);
            EXPECT_EQ(manager->IsAuthorized(), lowBandwidth ? inLowBandwidthMode : usually) << package;
        }
    }
}

TEST_F(InstallerTest, CallsAreForwardedToACompanionThatGoesWithTheManager)
{
    IDeploymentManager* manager = m_engine->CreateDeploymentManager2Instance();
    manager->SetPackageName(L"Malware Signatures 3.1 std x64");
    manager->SetPackageName(L"standarddefs");
    manager->SetPackageName(nullptr);
    m_stage.Answer(L"VrDvCbk.PassThrough", 9);
    m_stage.Answer(L"VrDvCbk.Deploy(0)", 8);
    EXPECT_EQ(manager->PassThrough(L"text", 5, true), 9U);
    EXPECT_EQ(manager->Deploy(false), 8U);
    EXPECT_EQ(manager->Deploy(true), 0U);
    manager->Destroy(1);

    EXPECT_EQ(
        m_stage.Calls(L"VrDvCbk."),
        (Texts{L"VrDvCbk.Load()", L"VrDvCbk.CreateInstance()", L"VrDvCbk.SetPackageName(CompactModel_Static)",
               L"VrDvCbk.SetPackageName(standarddefs)", L"VrDvCbk.SetPackageName()", L"VrDvCbk.PassThrough(text, 5, 1)",
               L"VrDvCbk.Deploy(0)", L"VrDvCbk.Deploy(1)", L"VrDvCbk.GetCallbackData()", L"VrDvCbk.Close()"}));
    EXPECT_EQ(TakeReportCodes(), Texts{L"0 9 0"});
    EXPECT_EQ(GetModuleHandleW(L"VrDvCbk.dll"), nullptr);
}

TEST_F(InstallerTest, EveryDeploymentIsToldAndSucceedsWhateverComesOfThat)
{
    const auto manager = Adopt(m_engine->CreateDeploymentManager3Instance());
    const auto notified = [&] { return Calls({L"VornDCD.On", L"AVBridge.On"}); };
    const std::wstring& details = Capture(L"AVBridge.On");

    ProvideDeployment(L"standardDEFS");
    EXPECT_EQ(manager->Deploy(true) + manager->Deploy(true), 0U);
    EXPECT_EQ(notified(), Texts(2, L"AVBridge.OnMalwareDefs()"));
    EXPECT_EQ(details, L"{1='where'}");

    m_stage.Answer(L"VornDCD.On", E_FAIL);
    ProvideDeployment(L"ThreatFeedDefs");
    EXPECT_EQ(manager->DeployEx(false, true), 0U);
    EXPECT_EQ(notified(), Texts{L"VornDCD.OnContentUpdated(ThreatFeedDefs, 1)"});

    ProvideDeployment(L"Other");
    EXPECT_EQ(manager->Deploy(true), 0U);
    EXPECT_EQ(notified(), Texts{L"VornDCD.OnContentUpdated(Other, 0)"});

    ProvideDeployment(L"StandardDefs", /*outcome=*/1);
    EXPECT_EQ(manager->Deploy(true), 0U);
    EXPECT_EQ(notified(), Texts{});
}

TEST_F(InstallerTest, CompanionThatFailedToLoadIsNotTriedAgain)
{
    Uninstall(L"VrDvCbk");
    const auto manager = Adopt(m_engine->CreateDeploymentManager3Instance());
    manager->SetPackageName(L"any");
    m_installation.Install(L"VrDvCbk.dll");
    EXPECT_EQ(manager->PassThrough(L"", 0, false), 124U);
    EXPECT_EQ(manager->DeployEx(true, true), 124U);
    EXPECT_EQ(TakeReportCodes(), Texts(3, L"0 80010300 0"));
}

// A call from inside the companion's creation finds no companion yet, and is answered as if none could be loaded.
TEST_F(InstallerTest, CompanionThatCallsBackAsItIsMadeFindsItselfNotYetLoaded)
{
    const auto manager = Adopt(m_engine->CreateDeploymentManager3Instance());
    DWORD nested = 0;
    m_stage.On(L"VrDvCbk.CreateInstance", [&](IBase*) {
        nested = manager->PassThrough(L"inside", 1, false);
        return S_OK;
    });
    manager->SetPackageName(L"any");
    EXPECT_EQ(nested, 124U);
    EXPECT_EQ(manager->PassThrough(L"outside", 2, false), 0U);
    EXPECT_EQ(m_stage.Calls(L"VrDvCbk.PassThrough"), Texts{L"VrDvCbk.PassThrough(outside, 2, 0)"});
}

// The installer may end the manager from inside any call that the manager makes. It ends as the call returns, once.
TEST_F(InstallerTest, ManagerEndedFromInsideItsCallFinishesTheCallFirst)
{
    using Call = DWORD (*)(IDeploymentManager&);
    const Texts named{L"VrDvCbk.SetPackageName(standarddefs)"};
    const Texts deployed{L"VrDvCbk.Deploy(1)", L"VrDvCbk.GetCallbackData()",
                         L"VornDCD.OnContentUpdated(ThreatFeedDefs, 0)"};
    const Texts deployedEx{L"VrDvCbk.Deploy(1)", L"VrDvCbk.GetCallbackData()",
                           L"VornDCD.OnContentUpdated(ThreatFeedDefs, 1)"};
    const struct
    {
        const wchar_t* inside;
        LONG answer;
        Call call;
        DWORD result;
        Texts work;
    } cases[] = {
        {L"VrDvCbk.Load", S_OK, SetName, 0, named},
        {L"VrDvCbk.CreateInstance", S_OK, SetName, 0, named},
        {L"VrDvCbk.SetPackageName", S_OK, SetName, 0, named},
        {L"VrDvCbk.PassThrough", 9, PassThrough, 9, {L"VrDvCbk.PassThrough(text, 5, 1)"}},
        {L"VrDvCbk.Deploy", S_OK, Deploy, 0, deployed},
        {L"VrDvCbk.GetCallbackData", S_OK, DeployEx, 0, deployedEx},
        {L"VornDCD.OnContentUpdated", S_OK, DeployEx, 0, deployedEx},
    };
    for (const auto& [inside, answer, call, result, work] : cases) {
        ProvideDeployment(L"ThreatFeedDefs");
        IDeploymentManager* manager = m_engine->CreateDeploymentManager3Instance();
        IDeploymentManager* owned = manager;
        m_stage.On(inside, [&owned, answer](IBase*) {
            if (IDeploymentManager* ending = std::exchange(owned, nullptr)) {
                ending->Release();
            }
            return answer;
        });
        EXPECT_EQ(call(*manager), result) << inside;
        m_stage.ForgetRules();

        Texts expected{L"VrDvCbk.Load()", L"VrDvCbk.CreateInstance()"};
        expected.insert(expected.end(), work.begin(), work.end());
        expected.emplace_back(L"VrDvCbk.Close()");
        EXPECT_EQ(Calls({L"VrDvCbk.", L"VornDCD.On"}), expected) << inside;
        EXPECT_EQ(owned, nullptr) << inside;
        EXPECT_EQ(GetModuleHandleW(L"VrDvCbk.dll"), nullptr) << inside;
    }
    EXPECT_EQ(TakeReportCodes(), Texts{L"0 9 0"});
}

// Ended inside a call that the installer made from inside another, the manager lives until the outer one returns.
TEST_F(InstallerTest, ManagerEndedFromInsideANestedCallFinishesTheOuterOne)
{
    ProvideDeployment(L"ThreatFeedDefs");
    IDeploymentManager* manager = m_engine->CreateDeploymentManager3Instance();
    m_stage.On(L"VrDvCbk.Deploy", [&](IBase*) {
        EXPECT_EQ(manager->PassThrough(L"inner", 1, false), 0U);
        return S_OK;
    });
    m_stage.On(L"VrDvCbk.PassThrough", [&](IBase*) {
        manager->Release();
        return S_OK;
    });
    EXPECT_EQ(manager->DeployEx(true, true), 0U);
    EXPECT_EQ(Calls({L"VrDvCbk.", L"VornDCD.On"}),
              (Texts{L"VrDvCbk.Load()", L"VrDvCbk.CreateInstance()", L"VrDvCbk.Deploy(1)",
                     L"VrDvCbk.PassThrough(inner, 1, 0)", L"VrDvCbk.GetCallbackData()",
                     L"VornDCD.OnContentUpdated(ThreatFeedDefs, 1)", L"VrDvCbk.Close()"}));
    EXPECT_EQ(GetModuleHandleW(L"VrDvCbk.dll"), nullptr);
}

// The settings store, which tells the mode, may give the manager another name from inside, or end it there.
TEST_F(InstallerTest, AuthorizationAnswersForTheNameItWasAskedAbout)
{
    SetLowBandwidthMode(true);
    const wchar_t* const modeRead = L"qxSet.GetDword(EnableLowBandwidthMode)";
    const auto renamed = Adopt(m_engine->CreateAuthorizationManager2Instance());
    renamed->SetPackageName(L"StandardDefs");
    m_stage.On(modeRead, [&](IBase*) {
        renamed->SetPackageName(L"a name too long to stay where the first one was kept");
        return S_OK;
    });
    EXPECT_EQ(renamed->IsAuthorized(), AUTH_RESULT_REFUSED);
    m_stage.ForgetRules();

    const CAllocationSpy spy(m_engine->GetHandle());
    IAuthorizationManager* manager = m_engine->CreateAuthorizationManager2Instance();
    manager->SetPackageName(L"malware signatures 3 std x64");
    m_stage.On(modeRead, [&](IBase*) {
        manager->Release();
        return S_OK;
    });
    EXPECT_EQ(manager->IsAuthorized(), AUTH_RESULT_REFUSED);
    EXPECT_EQ(spy.GetBytesInUse(), 0);
}

// However the installer ends a manager from inside a call that goes out, the call finishes first, and the end then
// frees the memory only if it asked for that.
TEST_F(InstallerTest, ManagerEndedFromInsideEndsAsItsCallReturnsAndAsTheEndSays)
{
    const Texts named{L"VrDvCbk.Load()", L"VrDvCbk.CreateInstance()", L"VrDvCbk.SetPackageName(standarddefs)",
                      L"VrDvCbk.Close()"};
    const Texts passed{L"VrDvCbk.Load()", L"VrDvCbk.CreateInstance()", L"VrDvCbk.PassThrough(text, 5, 1)",
                       L"VrDvCbk.Close()"};
    const Texts deployed{L"VrDvCbk.Load()",
                         L"VrDvCbk.CreateInstance()",
                         L"VrDvCbk.Deploy(1)",
                         L"VrDvCbk.GetCallbackData()",
                         L"VornDCD.OnContentUpdated(ThreatFeedDefs, 0)",
                         L"VrDvCbk.Close()"};
    const Texts deployedEx{L"VrDvCbk.Load()",
                           L"VrDvCbk.CreateInstance()",
                           L"VrDvCbk.Deploy(1)",
                           L"VrDvCbk.GetCallbackData()",
                           L"VornDCD.OnContentUpdated(ThreatFeedDefs, 1)",
                           L"VrDvCbk.Close()"};
    const OutCall<IDeploymentManager> deployments[] = {
        {L"VrDvCbk.Load", S_OK, SetName, 0, named},
        {L"VrDvCbk.CreateInstance", S_OK, SetName, 0, named},
        {L"VrDvCbk.SetPackageName", S_OK, SetName, 0, named},
        {L"VrDvCbk.PassThrough", 9, PassThrough, 9, passed},
        {L"VrDvCbk.Deploy", S_OK, Deploy, 0, deployed},
        {L"VrDvCbk.GetCallbackData", S_OK, DeployEx, 0, deployedEx},
        {L"VornDCD.OnContentUpdated", S_OK, DeployEx, 0, deployedEx},
    };
    // Warm the engine's lasting state, so that what a spy sees in use is the manager's alone.
    ProvideDeployment(L"ThreatFeedDefs");
    Adopt(m_engine->CreateDeploymentManager3Instance())->DeployEx(true, true);
    EndFromInside<IDeploymentManager>(m_engine->CreateDeploymentManager3Instance, deployments);
    EXPECT_EQ(TakeReportCodes(), Texts(std::size(Endings), L"0 9 0"));

    SetLowBandwidthMode(true);
    const auto isAuthorized = [](IAuthorizationManager& manager) {
        manager.SetPackageName(L"malware signatures 3 std x64");
        return manager.IsAuthorized();
    };
    const Texts modeRead{L"qxSet.CreateInstance()", L"qxSet.Has(ISettingsManagerEx)",
                         L"qxSet.Has(ISettingsBatchSource)", L"qxSet.GetSettings(Dynamic\\Corduna\\Settings\\Content)",
                         L"qxSet.GetDword(EnableLowBandwidthMode)"};
    const OutCall<IAuthorizationManager> authorizations[] = {
        {L"qxSet.CreateInstance", S_OK, isAuthorized, AUTH_RESULT_REFUSED, modeRead},
        {L"qxSet.GetSettings", S_OK, isAuthorized, AUTH_RESULT_REFUSED, modeRead},
        {L"qxSet.GetDword", S_OK, isAuthorized, AUTH_RESULT_REFUSED, modeRead},
    };
    Adopt(m_engine->CreateAuthorizationManager2Instance())->IsAuthorized();
    EndFromInside<IAuthorizationManager>(m_engine->CreateAuthorizationManager2Instance, authorizations);

    // Outside its calls, an end is at once, and without the free bit it leaves the memory to the installer.
    m_stage.ForgetCalls();
    const CAllocationSpy spy(m_engine->GetHandle());
    IDeploymentManager* manager = m_engine->CreateDeploymentManager3Instance();
    manager->SetPackageName(L"any");
    EXPECT_EQ(manager->Destroy(0), manager);
    EXPECT_EQ(m_stage.Calls(L"VrDvCbk.Close"), Texts{L"VrDvCbk.Close()"});
    EXPECT_EQ(spy.GetBytesInUse(), static_cast<ptrdiff_t>(_msize(manager)));
    std::free(manager);

    // An end from inside what an end calls adds nothing.
    m_stage.ForgetCalls();
    const CAllocationSpy again(m_engine->GetHandle());
    manager = m_engine->CreateDeploymentManager3Instance();
    manager->SetPackageName(L"any");
    m_stage.On(L"VrDvCbk.Close", [&](IBase*) { return manager->Destroy(1), S_OK; });
    manager->Release();
    m_stage.ForgetRules();
    EXPECT_EQ(m_stage.Calls(L"VrDvCbk.Close"), Texts{L"VrDvCbk.Close()"});
    EXPECT_EQ(again.GetBytesInUse(), 0);
}

// Outside its calls, a manager that never called out ends at once too; two ends from inside end it once, as the first
// said.
TEST_F(InstallerTest, ManagerEndsOnceAsItsFirstEndSays)
{
    ProvideDeployment(L"ThreatFeedDefs");
    Adopt(m_engine->CreateDeploymentManager3Instance())->DeployEx(true, true);
    const auto end = [](IDeploymentManager& manager, size_t way) {
        const auto& [name, release, flags] = Endings[way];
        return release ? manager.Release() : void(manager.Destroy(flags));
    };
    for (size_t first = 0; first < std::size(Endings); ++first) {
        for (const std::optional<size_t> second : {std::optional<size_t>(), {0}, {1}, {2}}) {
            for (const bool inside : {false, true}) {
                if (second && !inside) {
                    continue;
                }
                const std::wstring row = std::wstring(Endings[first].name) + L", " +
                                         (second ? Endings[*second].name : L"-") + (inside ? L", inside" : L"");
                m_stage.ForgetCalls();
                CAllocationSpy spy(m_engine->GetHandle());
                spy.KeepFreedBlocks();
                IDeploymentManager* manager = m_engine->CreateDeploymentManager3Instance();
                if (inside) {
                    m_stage.On(L"VrDvCbk.Deploy", [&](IBase*) {
                        end(*manager, first);
                        if (second) {
                            end(*manager, *second);
                        }
                        return S_OK;
                    });
                    EXPECT_EQ(manager->DeployEx(true, true), 0U) << row;
                    m_stage.ForgetRules();
                } else {
                    end(*manager, first);
                }
                EXPECT_EQ(m_stage.Calls(L"VrDvCbk.Close"), inside ? Texts{L"VrDvCbk.Close()"} : Texts{}) << row;
                EXPECT_EQ(spy.CountFreedBlocksWritten(), 0U) << row;
                const bool freed = (Endings[first].flags & 1) != 0;
                EXPECT_EQ(spy.WasFreed(manager), freed) << row;
                EXPECT_EQ(spy.GetBytesInUse(), freed ? 0 : static_cast<ptrdiff_t>(_msize(manager))) << row;
                if (!freed) {
                    std::free(manager);
                }
            }
        }
    }
}

// A manager made, used and ended from inside another's call goes at once and leaves the other's companion working; one
// ended from inside another's call ends as its own outermost call returns, or at once if it has none under way.
TEST_F(InstallerTest, ManagersEndedFromInsideEachOthersCallsEndAsTheirOwnCallsReturn)
{
    ProvideDeployment(L"ThreatFeedDefs");
    Adopt(m_engine->CreateDeploymentManager3Instance())->DeployEx(true, true);
    enum class Inner
    {
        EndsItself, // The inner manager ends itself from inside its own call.
        EndsOuter,  // The outer manager, whose call is under way, is ended from inside the inner's call.
        EndsIdle,   // A third manager, with no call under way, is ended from inside the inner's call.
    };
    for (const Inner inner : {Inner::EndsItself, Inner::EndsOuter, Inner::EndsIdle}) {
        const int row = static_cast<int>(inner);
        m_stage.ForgetCalls();
        CAllocationSpy spy(m_engine->GetHandle());
        spy.KeepFreedBlocks();
        IDeploymentManager* outer = m_engine->CreateDeploymentManager3Instance();
        IDeploymentManager* idle = m_engine->CreateDeploymentManager3Instance();
        idle->SetPackageName(L"idle");
        IDeploymentManager* nested = nullptr;
        size_t closedWithin = 0;
        m_stage.On(L"VrDvCbk.Deploy", [&](IBase*) {
            if (!nested) {
                nested = m_engine->CreateDeploymentManager2Instance();
                const size_t closedBefore = m_stage.Calls(L"VrDvCbk.Close").size();
                EXPECT_EQ(nested->PassThrough(L"nested", 1, false), 0U) << row;
                if (inner != Inner::EndsItself) {
                    nested->Release();
                }
                closedWithin = m_stage.Calls(L"VrDvCbk.Close").size() - closedBefore;
            }
            return S_OK;
        });
        m_stage.On(L"VrDvCbk.PassThrough", [&](IBase*) {
            switch (inner) {
            case Inner::EndsItself:
                nested->Release();
                break;
            case Inner::EndsOuter:
                outer->Release();
                break;
            case Inner::EndsIdle:
                idle->Release();
                break;
            }
            return S_OK;
        });
        EXPECT_EQ(outer->DeployEx(true, true), 0U) << row;
        m_stage.ForgetRules();
        // What the outer manager did after the inner one had gone.
        EXPECT_EQ(Calls({L"VrDvCbk.GetCallbackData", L"VornDCD.On"}),
                  (Texts{L"VrDvCbk.GetCallbackData()", L"VornDCD.OnContentUpdated(ThreatFeedDefs, 1)"}))
            << row;
        EXPECT_EQ(closedWithin, inner == Inner::EndsIdle ? 2U : 1U) << row;
        if (inner != Inner::EndsOuter) {
            EXPECT_NE(GetModuleHandleW(L"VrDvCbk.dll"), nullptr) << row;
            outer->Release();
        }
        if (inner != Inner::EndsIdle) {
            idle->Release();
        }
        EXPECT_EQ(m_stage.Calls(L"VrDvCbk.Close").size(), 3U) << row;
        EXPECT_EQ(GetModuleHandleW(L"VrDvCbk.dll"), nullptr) << row;
        EXPECT_EQ(spy.CountFreedBlocksWritten(), 0U) << row;
        EXPECT_EQ(spy.GetBytesInUse(), 0) << row;
    }
}

TEST_F(InstallerTest, CompanionLoaderAnswersALackOfMemoryByItsCodeAlone)
{
    TraceEverything();
    const auto manager = Adopt(m_engine->CreateDeploymentManager3Instance());
    CTraceSpy traces(m_engine->GetHandle());
    CAllocationSpy spy(m_engine->GetHandle());
    spy.FailAt(0, Shortage::Once);
    EXPECT_EQ(manager->PassThrough(L"", 0, false), DEPLOY_RESULT_NO_CALLBACK);
    EXPECT_TRUE(spy.StopFailing());
    EXPECT_EQ(TakeReportCodes(), Texts{L"0 80010201 0"});
    EXPECT_FALSE(AnyContains(traces.Take(), L"std::bad_alloc"));
}

// Wine reports the version that is set for a program's name, so these run again under a name of their own.
class Windows7Test : public InstallerTest
{
protected:
    // True in the test's own process, after it has run the other.
    static bool RunAgainOnWindows7()
    {
        if (GetSandbox().ends_with(L"-windows7")) {
            EXPECT_FALSE(IsWindowsVersionOrLater(6, 2));
            return false;
        }
        const std::wstring name = L"windows7-" + std::to_wstring(GetCurrentProcessId()) + L".exe";
        const std::wstring folder = GetSandbox() + L"-windows7";
        const std::wstring defaults = L"Software\\Wine\\AppDefaults\\" + name;
        std::filesystem::create_directory(folder);
        EXPECT_TRUE(CopyFileW(_wpgmptr, (folder + L"\\" + name).c_str(), FALSE));
        RegSetKeyValueW(HKEY_CURRENT_USER, defaults.c_str(), L"Version", REG_SZ, L"win7", sizeof L"win7");

        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        const CStringW filter = FormatString(L"--gtest_filter=%hs.%hs", test->test_suite_name(), test->name());
        const auto [exitCode, output] = RunProgram(folder + L"\\" + name, filter.GetString());
        EXPECT_TRUE(exitCode == 0 && output.find("PASSED  ] 1 test") != output.npos) << output;
        RegDeleteKeyW(HKEY_CURRENT_USER, defaults.c_str());
        std::filesystem::remove_all(folder);
        return true;
    }
};

TEST_F(Windows7Test, RuntimeIsPreloadedOnce)
{
    if (RunAgainOnWindows7()) {
        return;
    }
    static Texts loaded;
    const CImportHook loader(
        m_engine->GetHandle(), "LoadLibraryExW", +[](const wchar_t* path, HANDLE, DWORD flags) {
            loaded.emplace_back(path);
            return LoadLibraryExW(path, nullptr, flags);
        });
    const std::wstring runtime = m_installation.Install(L"qxIPC.dll", L"ucrtbase.dll");
    RunOnThreads(4, [&](size_t) { EXPECT_TRUE(Adopt(m_engine->CreateAuthorizationManager2Instance())); });
    EXPECT_TRUE(Adopt(m_engine->CreateDeploymentManager2Instance()));
    EXPECT_EQ(loaded, Texts{runtime});
}

TEST_F(Windows7Test, FailedPreloadIsFinalForAllExports)
{
    m_installation.SetToken(L"INSTALLDIR", L"%UNKNOWN%");
    if (RunAgainOnWindows7()) {
        EXPECT_TRUE(Adopt(m_engine->CreateAuthorizationManager2Instance())) << "Later systems need no preload";
        return;
    }
    EXPECT_EQ(m_engine->CreateAuthorizationManager2Instance(), nullptr);
    m_installation.SetToken(L"INSTALLDIR", GetSandbox());
    m_installation.Install(L"qxIPC.dll", L"ucrtbase.dll");
    EXPECT_EQ(m_engine->CreateDeploymentManager2Instance(), nullptr);
    EXPECT_EQ(m_engine->CreateDeploymentManager3Instance(), nullptr);
}

} // namespace
} // namespace vaq::test
