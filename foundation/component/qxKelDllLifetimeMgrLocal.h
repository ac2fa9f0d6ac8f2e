#pragma once

#include "foundation/component/qxKelModuleRecord.h"
#include "foundation/component/qxTrustVerifier.h"
#include "foundation/system/qxReadWriteLock.h"
#include "platform/qxString.h"

#include <atomic>
#include <map>
#include <memory>

namespace vaq {

// Loads component DLLs to create their objects, and frees each once it has had no object for ten minutes. It looks for
// such DLLs whenever an object dies. `flags` are LoadFlag bits. Any thread may call.
//
// The manager itself takes the system's loader lock under no lock of its own: no DLL is loaded or freed, no export
// bound and no module named there. A DLL's entry function may call back, and the thread that holds the loader lock may
// be waiting for one of ours. One call into other DLLs does run under a lock of ours: the verifier's switch and its
// check, under the verifier lock, so that no other thread's switch comes between them. Whether they take the loader
// lock is up to the verifier; if they do, an entry function that meanwhile asks for a check deadlocks with them.
//
// A sweep asks a DLL whose objects are not counted here for its GetObjectCount under no lock either, so the DLL may
// call the manager back. Its record is out of the maps meanwhile: a creation cannot find a record that is out of them,
// and a creation that holds one already keeps sweeps away by the count of loads in progress. A release on the sweeping
// thread, while a DLL is asked or freed, is counted but sweeps nothing.
class CDllLifetimeMgrLocal : CNonCopyable
{
public:
    // A DLL that is not due by now stays loaded for good.
    ~CDllLifetimeMgrLocal();

    // The caller keeps the DLL loaded. Its objects are not counted.
    LibResult CreateObjectFromModule(HMODULE module, const GUID& objectId, const GUID& interfaceId, DWORD flags,
                                     void** object);

    // Releases what `*object` held.
    LibResult CreateObjectFromPath(const wchar_t* path, const GUID& objectId, const GUID& interfaceId, DWORD flags,
                                   IModuleLifetimeMgr* manager, void** object);

    // The death of an object, which answers as UnloadUnused does; and a birth.
    LibResult ReleaseModule(HMODULE module);
    LibResult AddRefModule(HMODULE module);

    // LIB_S_OK when a DLL was freed, else LIB_S_FALSE.
    LibResult UnloadUnused(HMODULE keep);

private:
    using ModuleMap = std::map<HMODULE, CModuleRecord>;
    using PathMap = std::map<CStringW, HMODULE>;

    // Records taken out of the maps, with the paths that led to them. What is left in them dies with them.
    struct Records
    {
        ModuleMap modules;
        PathMap paths;
    };

    LibResult LoadModule(const CStringW& path, DWORD flags, CModuleRecord*& record);
    LibResult CreateRecord(const CStringW& path, CDynamicLibrary& library, CModuleRecord*& record);
    CModuleRecord* FindRecord(const CStringW& path);
    LibResult UpdateRecord(HMODULE module, void (CModuleRecord::*update)());
    Records TakeDueRecords(HMODULE keep);
    void SetAsideIdleRecords(HMODULE keep, Records& due, Records& asked);
    void PutBack(Records& asked);
    // Moves a record from one pair of maps to another, with every path of its module.
    static void MoveRecord(ModuleMap::iterator entry, ModuleMap& modules, PathMap& paths, Records& to);
    bool VerifyTrust(const wchar_t* path, DWORD flags);
    bool OpenVerifier();

    CReadWriteLock m_lock; // Guards the two maps.
    ModuleMap m_modules;
    PathMap m_paths; // Several paths may lead to one module.

    // A creation uses its record outside the lock, so no record is removed while this is above 0.
    std::atomic<LONG> m_loadsInProgress = 0;

    CCriticalSection m_verifierLock;
    std::unique_ptr<CTrustVerifier> m_verifier; // Guarded by m_verifierLock. Once it is open, it stays.
};

} // namespace vaq
