#include "foundation/component/qxKelDllLifetimeMgr.h"
#include "foundation/component/qxKelDllLifetimeMgrLocal.h"
#include "foundation/component/qxKelModuleLifetimeMgrImpl.h"
#include "tests/foundation/component/ComponentTest.h"
#include "tests/probes/AllocationSpy.h"
#include "tests/probes/TraceSpy.h"

#include <list>
#include <optional>

namespace vaq::test {
namespace {

constexpr DWORD kLimit = 600'000;

// The system's loader, reached past the hooks below. Bound before any hook is made.
const struct
{
    decltype(&::GetModuleFileNameW) getModuleFileName = REAL("kernel32.dll", GetModuleFileNameW);
    decltype(&::LoadLibraryW) loadLibrary = REAL("kernel32.dll", LoadLibraryW);
    decltype(&::LoadLibraryExW) loadLibraryEx = REAL("kernel32.dll", LoadLibraryExW);
    decltype(&::FreeLibrary) freeLibrary = REAL("kernel32.dll", FreeLibrary);
    decltype(&::GetProcAddress) getProcAddress = REAL("kernel32.dll", GetProcAddress);
} g_loader;

// Watches the calls into the system's loader that this thread makes, except those made from inside the loader: while
// each is made, another thread must get through all of the manager's locks, or the call is noted as blocked. A thread
// that holds the loader lock may be waiting for one of them.
class CLoaderLockWatch : CNonCopyable
{
public:
    static constexpr DWORD PatienceMs = 5'000;

    explicit CLoaderLockWatch(CDllLifetimeMgrLocal& manager) : m_manager(manager) { s_watch = this; }

    ~CLoaderLockWatch()
    {
        m_probes.clear();
        s_watch = nullptr;
    }

    std::vector<std::string> m_watched;
    std::vector<std::string> m_blocked;

private:
    template <class Function, class... Arguments>
    static auto Watch(const char* call, Function real, Arguments... arguments)
    {
        if (CLoaderLockWatch* watch = s_watch; watch && watch->m_threadId == GetCurrentThreadId() && t_inLoader == 0) {
            watch->m_watched.push_back(call);
            watch->Probe(call);
        }
        ++t_inLoader;
        const auto result = real(arguments...);
        --t_inLoader;
        return result;
    }

    // A look-up waits while a creation holds the maps, a sweep while anyone does, and a check with the verifier while
    // another check is made or the verifier is opened.
    void Probe(const char* call)
    {
        CEvent& passed = m_passed.emplace_back(false);
        m_probes.emplace_back([this, &passed] {
            m_manager.AddRefModule(nullptr);
            m_manager.UnloadUnused(nullptr);
            CRefPtr<IBase> none;
            m_manager.CreateObjectFromModule(GetThisModule(), OBJID_Sample, IID_IBase, LoadFlag::VerifyTrust,
                                             none.PutVoid());
            passed.Set();
        });
        if (!passed.Lock(PatienceMs, false)) {
            m_blocked.push_back(call);
        }
    }

    static DWORD WINAPI GetModuleFileNameW(HMODULE module, wchar_t* name, DWORD size)
    {
        return Watch("GetModuleFileNameW", g_loader.getModuleFileName, module, name, size);
    }
    static HMODULE WINAPI LoadLibraryW(const wchar_t* path)
    {
        return Watch("LoadLibraryW", g_loader.loadLibrary, path);
    }
    static HMODULE WINAPI LoadLibraryExW(const wchar_t* path, HANDLE file, DWORD flags)
    {
        return Watch("LoadLibraryExW", g_loader.loadLibraryEx, path, file, flags);
    }
    static BOOL WINAPI FreeLibrary(HMODULE module) { return Watch("FreeLibrary", g_loader.freeLibrary, module); }
    static FARPROC WINAPI GetProcAddress(HMODULE module, const char* name)
    {
        return Watch("GetProcAddress", g_loader.getProcAddress, module, name);
    }

    static inline std::atomic<CLoaderLockWatch*> s_watch;
    static inline thread_local int t_inLoader;

    CDllLifetimeMgrLocal& m_manager;
    const DWORD m_threadId = GetCurrentThreadId();
    const CImportHook m_hooks[5] = {
        {GetThisModule(), "GetModuleFileNameW", GetModuleFileNameW}, {GetThisModule(), "LoadLibraryW", LoadLibraryW},
        {GetThisModule(), "LoadLibraryExW", LoadLibraryExW},         {GetThisModule(), "FreeLibrary", FreeLibrary},
        {GetThisModule(), "GetProcAddress", GetProcAddress},
    };
    std::list<CEvent> m_passed;
    std::list<CBackground> m_probes;
};

// Binds the GetObjectCount of one DLL to a function that, once armed, calls back before it answers as the DLL does.
class CCountCallBack : CNonCopyable
{
public:
    explicit CCountCallBack(const std::wstring& path) : m_path(path) { s_this = this; }
    ~CCountCallBack() { s_this = nullptr; }

    std::function<void()> m_armed;

private:
    static DWORD Count()
    {
        if (const std::function<void()> callBack = std::exchange(s_this->m_armed, nullptr)) {
            callBack();
        }
        return s_this->m_count();
    }

    static FARPROC WINAPI GetProcAddress(HMODULE module, const char* name)
    {
        const FARPROC found = g_loader.getProcAddress(module, name);
        if (IS_INTRESOURCE(name) || std::string_view(name) != "GetObjectCount" || module != ModuleOf(s_this->m_path)) {
            return found;
        }
        s_this->m_count = reinterpret_cast<GetObjectCountFunction>(reinterpret_cast<void*>(found));
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(Count));
    }

    static inline CCountCallBack* s_this;

    const std::wstring m_path;
    GetObjectCountFunction m_count = nullptr;
    const CImportHook m_hook{GetThisModule(), "GetProcAddress", GetProcAddress};
};

// Holds the first thread other than its own that loads a DLL, once the DLL is loaded, until it is let go.
class CHoldAfterLoad : CNonCopyable
{
public:
    CHoldAfterLoad() { s_this = this; }
    ~CHoldAfterLoad() { s_this = nullptr; }

    CEvent m_loaded{false};
    CEvent m_letGo{false};

private:
    static HMODULE WINAPI LoadLibraryExW(const wchar_t* path, HANDLE file, DWORD flags)
    {
        const HMODULE module = g_loader.loadLibraryEx(path, file, flags);
        if (GetCurrentThreadId() != s_this->m_ownThreadId && !s_this->m_held.exchange(true)) {
            s_this->m_loaded.Set();
            EXPECT_TRUE(Await(s_this->m_letGo)) << "The held thread was never let go";
        }
        return module;
    }

    static inline CHoldAfterLoad* s_this;

    const DWORD m_ownThreadId = GetCurrentThreadId();
    std::atomic<bool> m_held = false;
    const CImportHook m_hook{GetThisModule(), "LoadLibraryExW", LoadLibraryExW};
};

class LifetimeManager : public ComponentTest
{
protected:
    CRefPtr<ISample> Create(const std::wstring& path, const GUID& objectId = OBJID_Sample)
    {
        CRefPtr<ISample> sample;
        EXPECT_EQ(m_manager->CreateObjectFromPath(path.c_str(), objectId, IID_ISample, sample.PutVoid()), LIB_S_OK);
        return sample;
    }

    // An object is handed out exactly when the request succeeds.
    LibResult TryCreate(const std::wstring& path, DWORD flags)
    {
        CRefPtr<ISample> sample;
        const LibResult result =
            m_manager->CreateObjectFromPath(path.c_str(), OBJID_Sample, IID_ISample, flags, sample.PutVoid());
        EXPECT_EQ(sample != nullptr, SUCCEEDED(result)) << path;
        return result;
    }

    static LibResult SweepLater()
    {
        CTestClock::Advance(CTestClock::PastIdleLimit);
        return CDllLifetimeMgr::UnloadUnused(nullptr);
    }

    CTestClock m_clock;
    const std::wstring m_second = m_installation.Install(L"Sample.dll", L"Second.dll");
    const CRefPtr<IModuleLifetimeMgr> m_manager = CModuleLifetimeMgrImpl::Create();
};

// For a manager of the test's own: an object is born and dies, and the manager hears of it once the DLL has been left.
LibResult CreateAndRelease(CDllLifetimeMgrLocal& manager, const std::wstring& path, DWORD flags = 0)
{
    CRefPtr<ISample> sample;
    const LibResult result =
        manager.CreateObjectFromPath(path.c_str(), OBJID_Sample, IID_ISample, flags, nullptr, sample.PutVoid());
    if (FAILED(result)) {
        return result;
    }
    const HMODULE module = sample->GetModule();
    sample.Reset();
    return manager.ReleaseModule(module);
}

// A request through the DLL's path for an object that is released at once. The manager hears only of the death of an
// object whose factory knows of managers.
LibResult RequestAndRelease(CDllLifetimeMgrLocal& manager, const std::wstring& path, const GUID& objectId)
{
    if (objectId == OBJID_Sample) {
        return CreateAndRelease(manager, path);
    }
    CRefPtr<ISample> sample;
    return manager.CreateObjectFromPath(path.c_str(), objectId, IID_ISample, 0, nullptr, sample.PutVoid());
}

using Answers = std::pair<LibResult, LibResult>;

// The answers to a birth and a death that a DLL reports itself.
Answers ReportBirthAndDeath(CDllLifetimeMgrLocal& manager, const std::wstring& path)
{
    const HMODULE module = ModuleOf(path);
    const LibResult born = manager.AddRefModule(module);
    return {born, manager.ReleaseModule(module)};
}

// The answers to the creation of an object through the DLL's path and to its death.
Answers CreateThroughThePath(CDllLifetimeMgrLocal& manager, const std::wstring& path)
{
    CRefPtr<ISample> sample;
    const LibResult created =
        manager.CreateObjectFromPath(path.c_str(), OBJID_Sample, IID_ISample, 0, nullptr, sample.PutVoid());
    if (FAILED(created)) {
        return {created, LIB_E_FAIL};
    }
    const HMODULE module = sample->GetModule();
    sample.Reset();
    return {created, manager.ReleaseModule(module)};
}

TEST_F(LifetimeManager, TheDeathOfAnObjectFreesIdleDllsButNeitherBusyOnesNorItsOwn)
{
    const std::wstring third = m_installation.Install(L"Sample.dll", L"Third.dll");
    Create(m_sample);
    Create(m_second);
    const CRefPtr<ISample> busy = Create(m_second);
    CRefPtr<ISample> dying = Create(third);
    EXPECT_TRUE(IsLoaded(m_sample));

    CTestClock::Advance(kLimit + 1);
    dying.Reset();
    EXPECT_FALSE(IsLoaded(m_sample));
    EXPECT_TRUE(IsLoaded(m_second) && IsLoaded(third));

    CTestClock::Advance(kLimit + 1);
    EXPECT_EQ(CDllLifetimeMgr::UnloadUnused(ModuleOf(third)), LIB_S_FALSE);
    EXPECT_EQ(Create(m_sample)->GetModule(), ModuleOf(m_sample));
    EXPECT_EQ(m_stage.Calls(L"Sample.Load").size(), 2U);
}

TEST_F(LifetimeManager, MeasuresTheIdleTimeAcrossTheWrapOfTheTickCounter)
{
    for (const DWORD idleAt : {1000UL, 0UL, 0xFFFFFFFFUL, 0UL - kLimit, 0UL - kLimit - 1, 0x7FFFFFFFUL}) {
        CTestClock::Set(idleAt);
        Create(m_sample);
        const DWORD stored = std::max(idleAt, 1UL);
        for (const DWORD now : {idleAt, idleAt + 1, stored + kLimit}) {
            CTestClock::Set(now);
            EXPECT_EQ(CDllLifetimeMgr::UnloadUnused(nullptr), LIB_S_FALSE) << idleAt << ' ' << now;
        }
        CTestClock::Set(stored + kLimit + 1);
        EXPECT_EQ(CDllLifetimeMgr::UnloadUnused(nullptr), LIB_S_OK) << idleAt;
        EXPECT_FALSE(IsLoaded(m_sample));
    }
}

TEST_F(LifetimeManager, KeepsOneReferenceForAllSpellingsOfAPath)
{
    for (const std::wstring& path : {m_sample, m_installation.PathOf(L"SAMPLE.DLL"), m_sample}) {
        Create(path);
    }
    EXPECT_EQ(SweepLater(), LIB_S_OK);
    EXPECT_FALSE(IsLoaded(m_sample));
    EXPECT_TRUE(Create(m_installation.PathOf(L"SAMPLE.DLL")));
}

TEST_F(LifetimeManager, CountsTheBirthsThatADllReportsItself)
{
    Create(m_sample);
    const HMODULE module = ModuleOf(m_sample);
    EXPECT_EQ(m_manager->OnObjectCreated(module), LIB_S_OK);
    EXPECT_EQ(SweepLater(), LIB_S_FALSE);
    EXPECT_EQ(m_manager->OnObjectReleased(module), LIB_S_FALSE);
    EXPECT_EQ(SweepLater(), LIB_S_OK);

    EXPECT_EQ(m_manager->OnObjectCreated(module), LIB_E_INVALIDARG);
    EXPECT_EQ(m_manager->OnObjectReleased(module), LIB_E_INVALIDARG);
}

// Sample.dll is not counted from its first object on, so it never becomes idle; the births reported later do not make
// it so.
TEST_F(LifetimeManager, DoesNotFreeADllWhoseObjectsItCannotCount)
{
    Create(m_sample, OBJID_PlainSample);
    Create(m_sample);
    Create(m_second);
    const CRefPtr<ISample> uncounted = Create(m_second, OBJID_PlainSample);
    EXPECT_EQ(SweepLater(), LIB_S_FALSE);
    EXPECT_TRUE(IsLoaded(m_sample) && IsLoaded(m_second));
}

TEST_F(LifetimeManager, SweepsNothingWhileACreationIsInProgress)
{
    Create(m_sample);
    m_stage.On(L"Sample.CreateInstance", [](IBase*) {
        CBackground([] { EXPECT_EQ(SweepLater(), LIB_S_FALSE); }).Join();
        return S_OK;
    });
    EXPECT_TRUE(Create(m_sample));
}

TEST_F(LifetimeManager, LetsADllCallBackWhileItIsLoadedAndFreed)
{
    CRefPtr<ISample> other;
    m_stage.On(L"Sample.Load", [&](IBase*) {
        other = Create(m_second);
        return S_OK;
    });
    LibResult nestedSweep = LIB_E_FAIL;
    CBackground([&] {
        Create(m_sample)->KeepUntilUnload(NewObject<CLastWill>([&] {
            other.Reset();
            nestedSweep = SweepLater();
        }));
        EXPECT_EQ(SweepLater(), LIB_S_OK);
    }).Join();

    EXPECT_EQ(nestedSweep, LIB_S_FALSE);
    EXPECT_TRUE(IsLoaded(m_second));
    EXPECT_EQ(SweepLater(), LIB_S_OK) << "The nested release was not counted";
    EXPECT_FALSE(IsLoaded(m_sample) || IsLoaded(m_second));
}

// Sample.dll stops being counted once it has been idle. As a sweep asks it for its count, it reports the death of an
// object of Second.dll and makes another.
TEST_F(LifetimeManager, LetsADllCallBackWhileASweepAsksItForItsCount)
{
    CCountCallBack callBack(m_sample);
    Create(m_sample);
    Create(m_sample, OBJID_PlainSample);
    Create(m_second);
    const HMODULE second = ModuleOf(m_second);
    ASSERT_EQ(m_manager->OnObjectCreated(second), LIB_S_OK);

    LibResult nestedRelease = LIB_E_FAIL;
    CRefPtr<ISample> nested;
    callBack.m_armed = [&] {
        nestedRelease = m_manager->OnObjectReleased(second);
        nested = Create(m_second);
    };
    LibResult swept = LIB_E_FAIL;
    CEvent done(false);
    CBackground sweep([&] {
        swept = SweepLater();
        done.Set();
    });
    ASSERT_TRUE(Await(done)) << "The sweep hangs";

    EXPECT_EQ(swept, LIB_S_OK);
    EXPECT_FALSE(IsLoaded(m_sample));
    EXPECT_EQ(nestedRelease, LIB_S_FALSE);
    ASSERT_TRUE(nested);
    nested.Reset();
    EXPECT_EQ(SweepLater(), LIB_S_OK) << "The nested release was not counted";
    EXPECT_FALSE(IsLoaded(m_second));
}

// As a sweep asks an idle DLL whose objects it does not count for its count, that DLL, or another one that is due,
// reports a birth and a death or has an object made through its path, on the sweeping thread or on another. The birth
// is counted and keeps the DLL loaded through that sweep; the death answers as a release does on that thread.
TEST_F(LifetimeManager, CountsWhatADllReportsWhileASweepAsksForItsCount)
{
    const std::pair<const char*, Answers (*)(CDllLifetimeMgrLocal&, const std::wstring&)> actions[] = {
        {"reports a birth and a death", ReportBirthAndDeath},
        {"has an object made and released", CreateThroughThePath},
    };
    size_t round = 0;
    for (const bool ofTheAskedDll : {true, false}) {
        for (const bool onAnotherThread : {false, true}) {
            for (const auto& [what, act] : actions) {
                const std::string where = std::string(ofTheAskedDll ? "The asked DLL " : "Another DLL ") + what +
                                          (onAnotherThread ? " on another thread" : " on the sweeping thread");
                const std::wstring number = std::to_wstring(round++);
                const std::wstring asked = m_installation.Install(L"Sample.dll", L"Asked" + number + L".dll");
                const std::wstring target =
                    ofTheAskedDll ? asked : m_installation.Install(L"Sample.dll", L"Due" + number + L".dll");
                CDllLifetimeMgrLocal manager;
                CCountCallBack callBack(asked);
                ASSERT_EQ(CreateAndRelease(manager, asked), LIB_S_FALSE);
                CRefPtr<ISample> plain;
                ASSERT_EQ(manager.CreateObjectFromPath(asked.c_str(), OBJID_PlainSample, IID_ISample, 0, nullptr,
                                                       plain.PutVoid()),
                          LIB_S_OK);
                plain.Reset();
                if (!ofTheAskedDll) {
                    ASSERT_EQ(CreateAndRelease(manager, target), LIB_S_FALSE);
                }
                CTestClock::Advance(CTestClock::PastIdleLimit);

                Answers answers = {LIB_E_FAIL, LIB_E_FAIL};
                callBack.m_armed = [&, act] {
                    if (onAnotherThread) {
                        CBackground([&] { answers = act(manager, target); }).Join();
                    } else {
                        answers = act(manager, target);
                    }
                };
                EXPECT_EQ(manager.UnloadUnused(nullptr), ofTheAskedDll ? LIB_S_FALSE : LIB_S_OK) << where;
                EXPECT_EQ(answers, (Answers{LIB_S_OK, LIB_S_FALSE})) << where;
                EXPECT_TRUE(IsLoaded(target)) << where;
                EXPECT_EQ(IsLoaded(asked), ofTheAskedDll) << where;
            }
        }
    }
}

// A DLL that stopped being counted once it had been idle has a request made through its path, before a sweep asks it
// for its count or while the sweep does, on the sweeping thread or on another. A request made meanwhile keeps the DLL
// through that sweep. Either way its idle time runs from the request, and a later sweep frees it once that is over.
TEST_F(LifetimeManager, LetsADllRequestedWhileASweepAsksForItsCountBecomeIdleAgain)
{
    enum class Made
    {
        BeforeTheSweep,
        OnTheSweepingThread,
        OnAnotherThread
    };
    const struct
    {
        const char* what;
        GUID objectId;
        LibResult answer;
    } requests[] = {
        {"a plain object made and released", OBJID_PlainSample, LIB_S_OK},
        {"an object that reports its birth and death", OBJID_Sample, LIB_S_FALSE},
        {"an unknown object", kUnknownId, LIB_E_INVALIDARG},
    };
    const std::pair<Made, const char*> times[] = {
        {Made::BeforeTheSweep, " before the sweep"},
        {Made::OnTheSweepingThread, " on the sweeping thread"},
        {Made::OnAnotherThread, " on another thread"},
    };
    size_t round = 0;
    for (const auto& [made, when] : times) {
        for (const auto& [what, objectId, answer] : requests) {
            const std::string where = std::string(what) + when;
            const std::wstring asked =
                m_installation.Install(L"Sample.dll", L"Asked" + std::to_wstring(round++) + L".dll");
            CDllLifetimeMgrLocal manager;
            CCountCallBack callBack(asked);
            ASSERT_EQ(CreateAndRelease(manager, asked), LIB_S_FALSE);
            ASSERT_EQ(RequestAndRelease(manager, asked, OBJID_PlainSample), LIB_S_OK);

            LibResult answered = LIB_E_FAIL;
            const auto request = [&, objectId] { answered = RequestAndRelease(manager, asked, objectId); };
            if (made == Made::BeforeTheSweep) {
                request();
            } else {
                CTestClock::Advance(CTestClock::PastIdleLimit);
                callBack.m_armed = [&] {
                    if (made == Made::OnAnotherThread) {
                        CBackground(request).Join();
                    } else {
                        request();
                    }
                };
                EXPECT_EQ(manager.UnloadUnused(nullptr), LIB_S_FALSE) << where;
                EXPECT_TRUE(IsLoaded(asked)) << where;
            }
            EXPECT_EQ(answered, answer) << where;

            CTestClock::Advance(kLimit);
            EXPECT_EQ(manager.UnloadUnused(nullptr), LIB_S_FALSE) << where << ": freed before its idle time was over";
            CTestClock::Advance(1);
            EXPECT_EQ(manager.UnloadUnused(nullptr), LIB_S_OK) << where << ": kept for good";
            EXPECT_FALSE(IsLoaded(asked)) << where;
        }
    }
}

// As a sweep asks an idle DLL whose objects it does not count for its count, another thread asks for an object through
// the DLL's path, and is held once it has loaded the DLL again. The DLL says that it has no object; but a creation in
// progress may hold the DLL's record, so the sweep frees nothing. The creation then makes its object, and the DLL's
// idle time runs from the request.
TEST_F(LifetimeManager, FreesNoDllWhileACreationThroughItsPathIsInProgress)
{
    CDllLifetimeMgrLocal manager;
    CCountCallBack callBack(m_second);
    ASSERT_EQ(CreateAndRelease(manager, m_second), LIB_S_FALSE);
    ASSERT_EQ(RequestAndRelease(manager, m_second, OBJID_PlainSample), LIB_S_OK);
    CTestClock::Advance(CTestClock::PastIdleLimit);

    CHoldAfterLoad hold;
    CRefPtr<ISample> sample;
    LibResult created = LIB_E_FAIL;
    std::optional<CBackground> creation;
    callBack.m_armed = [&] {
        creation.emplace([&] {
            created = manager.CreateObjectFromPath(m_second.c_str(), OBJID_PlainSample, IID_ISample, 0, nullptr,
                                                   sample.PutVoid());
        });
        ASSERT_TRUE(Await(hold.m_loaded)) << "The creation never loaded the DLL";
    };
    EXPECT_EQ(manager.UnloadUnused(nullptr), LIB_S_FALSE);
    hold.m_letGo.Set();
    ASSERT_TRUE(creation);
    creation->Join();
    ASSERT_EQ(created, LIB_S_OK);
    EXPECT_EQ(sample->GetModule(), ModuleOf(m_second));
    sample.Reset();

    CTestClock::Advance(kLimit);
    EXPECT_EQ(manager.UnloadUnused(nullptr), LIB_S_FALSE) << "Freed before its idle time was over";
    CTestClock::Advance(1);
    EXPECT_EQ(manager.UnloadUnused(nullptr), LIB_S_OK) << "Kept for good";
    EXPECT_FALSE(IsLoaded(m_second));
}

// A DLL whose last counted object died has an object requested half an idle limit later, through the path that loaded
// it or through another spelling of it, with its objects counted from then on or no longer. Unless the DLL counts its
// objects and the request makes none, its idle time runs from the request: it stays loaded for a whole limit after it.
TEST_F(LifetimeManager, StartsTheIdleTimeOfADllAgainWithEachRequestThroughAnyOfItsPaths)
{
    const struct
    {
        const char* what;
        bool countedUntilThen;
        bool otherSpelling;
        GUID objectId;
        bool restarts;
    } requests[] = {
        {"a plain object through the path that loaded the DLL", false, false, OBJID_PlainSample, true},
        {"a plain object through another spelling", false, true, OBJID_PlainSample, true},
        {"an unknown object through the path that loaded the DLL", false, false, kUnknownId, true},
        {"a counted object through the path that loaded the DLL", false, false, OBJID_Sample, true},
        {"the first plain object, through the path that loaded the DLL", true, false, OBJID_PlainSample, true},
        {"the first plain object, through another spelling", true, true, OBJID_PlainSample, true},
        {"a counted object of a DLL that counts its objects", true, true, OBJID_Sample, true},
        {"an unknown object of a DLL that counts its objects", true, false, kUnknownId, false},
    };
    size_t round = 0;
    for (const auto& [what, countedUntilThen, otherSpelling, objectId, restarts] : requests) {
        const std::wstring number = std::to_wstring(round++);
        const std::wstring loaded = m_installation.Install(L"Sample.dll", L"Idle" + number + L".dll");
        CDllLifetimeMgrLocal manager;
        ASSERT_EQ(CreateAndRelease(manager, loaded), LIB_S_FALSE);
        if (!countedUntilThen) {
            ASSERT_EQ(RequestAndRelease(manager, loaded, OBJID_PlainSample), LIB_S_OK);
        }
        CTestClock::Advance(kLimit / 2);
        const std::wstring requested = otherSpelling ? m_installation.PathOf(L"IDLE" + number + L".DLL") : loaded;
        EXPECT_EQ(SUCCEEDED(RequestAndRelease(manager, requested, objectId)), objectId != kUnknownId) << what;

        CTestClock::Advance(restarts ? kLimit : kLimit / 2);
        EXPECT_EQ(manager.UnloadUnused(nullptr), LIB_S_FALSE) << what << ": freed before its idle time was over";
        CTestClock::Advance(1);
        EXPECT_EQ(manager.UnloadUnused(nullptr), LIB_S_OK) << what << ": kept for good";
        EXPECT_FALSE(IsLoaded(loaded)) << what;
    }
}

TEST_F(LifetimeManager, RunsNoDllThatFailsTheTrustCheckItWasAskedFor)
{
    m_stage.Answer(L"qxVrTrst.Open", 0);
    EXPECT_EQ(TryCreate(m_sample, LoadFlag::VerifyTrust), LIB_E_BAD_FORMAT);
    m_stage.ForgetRules();
    m_stage.ForgetCalls();

    m_stage.Answer(L"qxVrTrst.CheckFile(Sample.dll)", IFileTrust::NotTrusted);
    EXPECT_EQ(TryCreate(m_sample, LoadFlag::VerifyTrust), LIB_E_BAD_FORMAT);
    EXPECT_EQ(TryCreate(m_second, LoadFlag::VerifyTrust | LoadFlag::VerifierSwitch), LIB_S_OK);
    EXPECT_EQ(TryCreate(m_second, LoadFlag::VerifyTrust), LIB_S_OK);
    EXPECT_EQ(m_stage.Calls(L"Sample"), Texts());
    EXPECT_EQ(TryCreate(m_sample, LoadFlag::VerifierSwitch), LIB_S_OK);
    EXPECT_EQ(m_stage.Calls(L"qxVrTrst"),
              (Texts{L"qxVrTrst.CreateInstance()", L"qxVrTrst.Open(1)", L"qxVrTrst.SetSwitch(0)",
                     L"qxVrTrst.CheckFile(Sample.dll)", L"qxVrTrst.SetSwitch(1)", L"qxVrTrst.CheckFile(Second.dll)",
                     L"qxVrTrst.SetSwitch(0)", L"qxVrTrst.CheckFile(Second.dll)"}));
}

// An unchecked load, through the path that is asked for or through another, leaves a DLL loaded that the verifier
// refuses. A request that asks for the check is refused all the same, and no sweep frees the DLL while it is checked.
TEST_F(LifetimeManager, ChecksADllThatAnUncheckedLoadLeftWhenARequestAsksForTheCheck)
{
    const std::wstring other = m_installation.PathOf(L".\\Sample.dll");
    m_stage.On(L"qxVrTrst.CheckFile(Sample.dll)", [](IBase*) {
        CBackground([] { EXPECT_EQ(SweepLater(), LIB_S_FALSE); }).Join();
        return static_cast<LONG>(IFileTrust::NotTrusted);
    });
    const std::pair<std::wstring, std::wstring> cases[] = {{m_sample, m_sample}, {m_sample, other}, {other, m_sample}};
    for (const auto& [checked, unchecked] : cases) {
        m_stage.ForgetCalls();
        EXPECT_EQ(TryCreate(checked, LoadFlag::VerifyTrust), LIB_E_BAD_FORMAT) << checked;
        EXPECT_FALSE(IsLoaded(m_sample));
        EXPECT_EQ(TryCreate(unchecked, 0), LIB_S_OK) << unchecked;
        for (const std::wstring& path : {checked, unchecked}) {
            EXPECT_EQ(TryCreate(path, LoadFlag::VerifyTrust), LIB_E_BAD_FORMAT) << path;
        }
        EXPECT_EQ(m_stage.Calls(L"qxVrTrst.CheckFile").size(), 3U) << unchecked;
        EXPECT_EQ(m_stage.Calls(L"Sample.CreateInstance").size(), 1U) << unchecked;
        EXPECT_EQ(SweepLater(), LIB_S_OK) << unchecked;
        EXPECT_FALSE(IsLoaded(m_sample));
    }
}

// The verifier's word on a DLL holds for the position of the switch that it was given under, through every path of the
// DLL; a refusal is not remembered. Where no check is made, a verifier that would refuse goes unheard.
TEST_F(LifetimeManager, ChecksADllOnceUnderEachPositionOfTheSwitch)
{
    constexpr DWORD kOff = LoadFlag::VerifyTrust;
    constexpr DWORD kOn = LoadFlag::VerifyTrust | LoadFlag::VerifierSwitch;
    const std::wstring other = m_installation.PathOf(L".\\Sample.dll");
    const struct
    {
        const std::wstring& path;
        DWORD flags;
        bool refusing;
        LibResult result;
        const wchar_t* check; // The switch that the verifier is given, if a check is made.
    } steps[] = {
        {m_sample, kOff, false, LIB_S_OK, L"qxVrTrst.SetSwitch(0)"},
        {m_sample, kOff, true, LIB_S_OK, nullptr},
        {m_sample, kOn, true, LIB_E_BAD_FORMAT, L"qxVrTrst.SetSwitch(1)"},
        {other, kOn, false, LIB_S_OK, L"qxVrTrst.SetSwitch(1)"},
        {m_sample, kOn, true, LIB_S_OK, nullptr},
        {other, kOff, true, LIB_S_OK, nullptr},
    };
    for (size_t step = 0; step < std::size(steps); ++step) {
        const auto& [path, flags, refusing, result, check] = steps[step];
        m_stage.ForgetRules();
        m_stage.ForgetCalls();
        if (refusing) {
            m_stage.Answer(L"qxVrTrst.CheckFile", IFileTrust::NotTrusted);
        }
        EXPECT_EQ(TryCreate(path, flags), result) << step;
        EXPECT_EQ(m_stage.Calls(L"qxVrTrst.SetSwitch"), check ? Texts{check} : Texts()) << step;
        EXPECT_EQ(m_stage.Calls(L"qxVrTrst.CheckFile").size(), check ? 1U : 0U) << step;
    }
    EXPECT_EQ(SweepLater(), LIB_S_OK);
    EXPECT_FALSE(IsLoaded(m_sample));
}

// A load without the check still goes by the search order.
TEST_F(LifetimeManager, LoadsWhatItMustCheckOnlyByAPathThatNamesOneFile)
{
    for (const auto& [path, result] : TrustedLoadsOfSample()) {
        m_stage.ForgetCalls();
        {
            CDllLifetimeMgrLocal manager;
            EXPECT_EQ(CreateAndRelease(manager, path, LoadFlag::VerifyTrust), FAILED(result) ? result : LIB_S_FALSE)
                << path;
            CTestClock::Advance(CTestClock::PastIdleLimit);
        }
        EXPECT_EQ(m_stage.Calls(L"Sample.Load").size(), result == LIB_S_OK ? 1U : 0U) << path;
    }
    EXPECT_EQ(TryCreate(L"Sample.dll", 0), LIB_S_OK);
}

TEST_F(LifetimeManager, RefusesWhatItCannotLoadAndReleasesWhatTheOutPointerHeld)
{
    const std::wstring uncounted = m_installation.Install(L"Uncounted.dll");
    EXPECT_EQ(TryCreate(uncounted, 0), LIB_E_PROC_NOT_FOUND);
    EXPECT_FALSE(IsLoaded(uncounted));
    EXPECT_EQ(m_manager->CreateObjectFromPath(m_sample.c_str(), OBJID_Sample, IID_ISample, nullptr), LIB_E_INVALIDARG);

    void* object = Create(m_sample).Detach();
    EXPECT_EQ(m_manager->CreateObjectFromPath(nullptr, OBJID_Sample, IID_ISample, &object), LIB_E_INVALIDARG);
    const std::wstring missing = m_installation.PathOf(L"Missing.dll");
    EXPECT_EQ(m_manager->CreateObjectFromPath(missing.c_str(), OBJID_Sample, IID_ISample, &object),
              LIB_E_PATH_NOT_FOUND);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(SweepLater(), LIB_S_OK);
}

TEST_F(LifetimeManager, TakesNarrowPaths)
{
    const CStringA path = CStringA::Convert(m_sample.c_str());
    CRefPtr<ISample> sample;
    m_stage.Answer(L"qxVrTrst.CheckFile", IFileTrust::NotTrusted);
    EXPECT_EQ(m_manager->CreateObjectFromPathExA(path, OBJID_Sample, IID_ISample, 1, sample.PutVoid()),
              LIB_E_BAD_FORMAT);
    ASSERT_EQ(m_manager->CreateObjectFromPathA(path, OBJID_Sample, IID_ISample, sample.PutVoid()), LIB_S_OK);
    EXPECT_EQ(sample->GetModule(), ModuleOf(m_sample));
}

TEST_F(LifetimeManager, LeavesAModuleOfTheCallersToTheCaller)
{
    CDynamicLibrary library;
    const auto create = [&](DWORD flags) {
        CRefPtr<ISample> sample;
        return m_manager->CreateObjectFromModuleEx(library.GetHandle(), OBJID_Sample, IID_ISample, flags,
                                                   sample.PutVoid());
    };
    EXPECT_EQ(create(0), LIB_E_INVALIDARG);
    ASSERT_TRUE(library.Load(m_installation.Install(L"Uncounted.dll").c_str()));
    EXPECT_EQ(create(0), LIB_E_PROC_NOT_FOUND);

    ASSERT_TRUE(library.Load(m_sample.c_str()));
    EXPECT_EQ(create(LoadFlag::VerifyTrust), LIB_S_OK);
    m_stage.Answer(L"qxVrTrst.CheckFile(Sample.dll)", IFileTrust::NotTrusted);
    EXPECT_EQ(create(LoadFlag::VerifyTrust), LIB_E_BAD_FORMAT);
    CRefPtr<ISample> sample;
    EXPECT_EQ(m_manager->CreateObjectFromModule(library.GetHandle(), OBJID_Sample, IID_ISample, sample.PutVoid()),
              LIB_S_OK);
    sample.Reset();

    EXPECT_EQ(m_manager->OnObjectCreated(library.GetHandle()), LIB_E_INVALIDARG);
    EXPECT_TRUE(IsLoaded(m_sample));
    library.Free();
    EXPECT_FALSE(IsLoaded(m_sample));
}

TEST_F(LifetimeManager, FreesTheVerifierAndOnlyTheDueDllsWhenItEnds)
{
    {
        CDllLifetimeMgrLocal manager;
        EXPECT_EQ(CreateAndRelease(manager, m_sample, LoadFlag::VerifyTrust), LIB_S_FALSE);
        CTestClock::Advance(kLimit);
        EXPECT_EQ(CreateAndRelease(manager, m_second), LIB_S_FALSE);
        CTestClock::Advance(1);
    }
    EXPECT_FALSE(IsLoaded(m_sample) || IsLoaded(m_verifier));
    EXPECT_TRUE(IsLoaded(m_second));
}

TEST_F(LifetimeManager, IsMadeByALaterCallWhenThereWasNoMemoryForIt)
{
    CAllocationSpy spy;
    spy.FailAt(0, Shortage::Once);
    EXPECT_EQ(CDllLifetimeMgr::UnloadUnused(nullptr), LIB_E_OUTOFMEMORY);
    EXPECT_EQ(CDllLifetimeMgr::UnloadUnused(nullptr), LIB_S_FALSE);
}

// Every DLL is due as soon as it is idle, so sweeps and creations keep meeting.
TEST_F(LifetimeManager, CreatesReleasesAndSweepsOnManyThreads)
{
    CDllLifetimeMgrLocal manager;
    RunOnThreads(4, [&](size_t thread) {
        for (size_t round = 0; round < 100; ++round) {
            ASSERT_TRUE(SUCCEEDED(CreateAndRelease(manager, (thread + round) % 2 != 0 ? m_sample : m_second, 1)));
            CTestClock::Advance(CTestClock::PastIdleLimit);
            manager.UnloadUnused(nullptr);
        }
    });
    EXPECT_FALSE(IsLoaded(m_sample) || IsLoaded(m_second));
}

// DLLs are loaded with the verifier and one is freed by a sweep; then one has a death too many, and the freed one is
// unknown. The watch's own sweeps find nothing due.
TEST_F(LifetimeManager, CallsTheSystemsLoaderUnderNoLockOfItsOwn)
{
    ASSERT_TRUE(CTrustVerifier().Open()); // Reads the silo, whose lock the watch is not about.
    CTraceSpy traces;
    Trace::Enable(1, static_cast<UCHAR>(Trace::Level::Error), 1);
    {
        CDllLifetimeMgrLocal manager;
        CLoaderLockWatch watch(manager);
        EXPECT_EQ(CreateAndRelease(manager, m_second, LoadFlag::VerifyTrust), LIB_S_FALSE);
        const HMODULE second = ModuleOf(m_second);
        CTestClock::Advance(CTestClock::PastIdleLimit);
        CRefPtr<ISample> sample;
        ASSERT_EQ(manager.CreateObjectFromPath(m_sample.c_str(), OBJID_Sample, IID_ISample, LoadFlag::VerifyTrust,
                                               nullptr, sample.PutVoid()),
                  LIB_S_OK);
        EXPECT_EQ(manager.UnloadUnused(nullptr), LIB_S_OK);
        EXPECT_FALSE(IsLoaded(m_second));

        const HMODULE module = sample->GetModule();
        sample.Reset();
        EXPECT_EQ(manager.ReleaseModule(module), LIB_S_FALSE);
        EXPECT_EQ(manager.ReleaseModule(module), LIB_S_FALSE);
        EXPECT_EQ(manager.AddRefModule(second), LIB_E_INVALIDARG);
        EXPECT_EQ(
            manager.CreateObjectFromModule(module, OBJID_Sample, IID_ISample, LoadFlag::VerifyTrust, sample.PutVoid()),
            LIB_S_OK);

        for (const char* call : {"LoadLibraryExW", "GetProcAddress", "FreeLibrary"}) {
            EXPECT_TRUE(std::ranges::count(watch.m_watched, std::string(call)) != 0) << call;
        }
        EXPECT_EQ(watch.m_blocked, std::vector<std::string>());
    }
    Trace::Enable(0, 0, 0);
    const auto messages = traces.Take();
    EXPECT_TRUE(std::ranges::any_of(messages, [&](const auto& message) { return message.Contains(m_sample); }))
        << "The count that fell below 0 was not traced with the DLL's path";
}

// Without a stage, whose own allocations would fail too.
TEST(LifetimeManagerWithoutMemory, LeaksNothingAndLeavesNothingLoaded)
{
    const CInstallation installation(GetSandbox(), GetBinaries());
    const std::wstring verifier = installation.Install(L"qxVrTrst.dll");
    const std::wstring sample = installation.Install(L"Sample.dll");
    const CTestClock clock;
    ASSERT_TRUE(CTrustVerifier().Open()); // Reads the silo, which then stays.

    CAllocationSpy spy;
    const size_t tried = ForEachAllocationFailure(spy, [&](auto arm) {
        std::optional<CDllLifetimeMgrLocal> manager(std::in_place);
        arm();
        const LibResult result = CreateAndRelease(*manager, sample, LoadFlag::VerifyTrust);
        CTestClock::Advance(CTestClock::PastIdleLimit);
        manager.reset();
        const bool failed = spy.StopFailing();
        EXPECT_TRUE(failed ? result == LIB_E_OUTOFMEMORY || result == LIB_E_BAD_FORMAT : result == LIB_S_FALSE);
        EXPECT_EQ(spy.GetBytesInUse(), 0);
        EXPECT_FALSE(IsLoaded(sample) || IsLoaded(verifier));
        return failed;
    });
    EXPECT_GT(tried, 0U);
    RecordProperty("tried", tried);
}

} // namespace
} // namespace vaq::test
