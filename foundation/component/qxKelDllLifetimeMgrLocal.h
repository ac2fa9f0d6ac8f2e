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
// such DLLs whenever an object dies. A DLL whose objects it stopped counting after the last of them had died is freed
// ten minutes after its last request, if the DLL then says that it has no object; any other DLL whose objects it does
// not count stays loaded for good. `flags` are LoadFlag bits. Any thread may call.
//
// The manager itself takes the system's loader lock under no lock of its own: no DLL is loaded or freed, no export
// bound and no module named there. A DLL's entry function may call back, and the thread that holds the loader lock may
// be waiting for one of ours. One call into other DLLs does run under a lock of ours: the verifier's switch and its
// check, under the verifier lock, so that no other thread's switch comes between them. Whether they take the loader
// lock is up to the verifier; if they do, an entry function that meanwhile asks for a check deadlocks with them.
//
// A sweep asks a DLL whose objects are not counted here for its GetObjectCount under no lock either, so the DLL may
// call the manager back. Meanwhile its record is set aside, out of the maps that look-ups by path search: a creation
// that holds a record already keeps sweeps away by the count of loads in progress, and one that loads the DLL again
// takes up the set-aside record. Births and deaths find a set-aside record as they find any other. A sweep frees a DLL
// that says it has no object only if its record is still idle then, and no creation is in progress. A release on the
// sweeping thread, while a DLL is asked or freed, is counted but sweeps nothing.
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

    // Records with the paths that lead to them. Several paths may lead to one module; each module has one record.
    struct Records
    {
        ModuleMap modules;
        PathMap paths;
    };

    LibResult LoadModule(const CStringW& path, DWORD flags, CModuleRecord*& record);
    LibResult CreateRecord(const CStringW& path, CDynamicLibrary& library, CModuleRecord*& record);
    CModuleRecord* FindRecord(const CStringW& path);
    LibResult UpdateRecord(HMODULE module, void (CModuleRecord::*update)());
    bool SetAsideUncountedRecords(HMODULE keep);
    void AskSetAsideRecords(Records& due);
    void TakeIfStillIdle(ModuleMap::iterator entry, Records& due);
    void TakeDueRecords(HMODULE keep, bool asking, Records& due);
    // Moves a record from one set to another, with every path of its module. Nothing allocates.
    static void MoveRecord(ModuleMap::iterator entry, Records& from, Records& to);
    bool VerifyTrust(const wchar_t* path, DWORD flags);
    bool OpenVerifier();

    CReadWriteLock m_lock; // Guards the three below, and the records' places in them.
    Records m_mapped;      // What look-ups by path find.
    // The records of DLLs that one sweep is asking for their counts. Only that sweep moves records in or out, under the
    // lock, and it reads the module map meanwhile under no lock; others read it, and map further paths to its records,
    // under the lock.
    Records m_setAside;
    bool m_asking = false; // Whether a sweep owns m_setAside.

    // A creation uses its record outside the lock, so no record is removed while this is above 0.
    std::atomic<LONG> m_loadsInProgress = 0;

    CCriticalSection m_verifierLock;
    std::unique_ptr<CTrustVerifier> m_verifier; // Guarded by m_verifierLock. Once it is open, it stays.
};

} // namespace vaq
