#pragma once

#include "foundation/base/qxObjectBase.h"
#include "standins/stage/Suite.h"
#include "tests/support/Test.h"

namespace vaq::test {

// The lifetime manager of the workers that it creates. It counts their births itself, and hears of their deaths.
class CLifetimeWitness final : public CObject<IModuleLifetimeMgr>
{
public:
    CRefPtr<IWorker> CreateWorker(const CEngine& engine)
    {
        CRefPtr<IFactory> factory;
        CRefPtr<IWorker> worker;
        ++m_alive;
        EXPECT_EQ(engine.GetFactory(OBJID_Worker, factory.Put()), LIB_S_OK);
        EXPECT_EQ(Query<IFactory2>(factory)->CreateInstanceEx(IID_IWorker, worker.PutVoid(), this), LIB_S_OK);
        return worker;
    }

    bool AwaitAllDeaths() { return --m_alive == 0 || Await(m_allDead); }

private:
    LibResult OnObjectReleased(HMODULE module) override
    {
        EXPECT_EQ(module, GetModuleHandleW(L"VAQEngine.dll"));
        if (--m_alive == 0) {
            m_allDead.Set();
        }
        return LIB_S_OK;
    }

    static LibResult Unexpected()
    {
        ADD_FAILURE() << "A worker only reports its death";
        return LIB_E_FAIL;
    }

    LibResult OnObjectCreated(HMODULE) override { return Unexpected(); }
    LibResult CreateObjectFromModuleEx(HMODULE, const GUID&, const GUID&, DWORD, void**) override
    {
        return Unexpected();
    }
    LibResult CreateObjectFromModule(HMODULE, const GUID&, const GUID&, void**) override { return Unexpected(); }
    LibResult CreateObjectFromPathExW(const wchar_t*, const GUID&, const GUID&, DWORD, void**) override
    {
        return Unexpected();
    }
    LibResult CreateObjectFromPathExA(const char*, const GUID&, const GUID&, DWORD, void**) override
    {
        return Unexpected();
    }
    LibResult CreateObjectFromPathW(const wchar_t*, const GUID&, const GUID&, void**) override { return Unexpected(); }
    LibResult CreateObjectFromPathA(const char*, const GUID&, const GUID&, void**) override { return Unexpected(); }

    std::atomic<int> m_alive = 1; // One more than the workers, until AwaitAllDeaths.
    CEvent m_allDead{false};
};

} // namespace vaq::test
