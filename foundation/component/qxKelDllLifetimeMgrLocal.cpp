#include "foundation/component/qxKelDllLifetimeMgrLocal.h"

#include "foundation/base/qxResultMapping.h"
#include "foundation/base/qxStringConvert.h"
#include "foundation/component/qxModulePath.h"
#include "platform/qxScopedValue.h"

namespace vaq {
namespace {

thread_local bool t_sweeping;

} // namespace

CDllLifetimeMgrLocal::~CDllLifetimeMgrLocal()
{
    m_loadsInProgress = 0;
    UnloadUnused(nullptr);
    for (ModuleMap* modules : {&m_mapped.modules, &m_setAside.modules}) {
        for (auto& [module, record] : *modules) {
            record.GetLibrary().Detach();
        }
    }
}

LibResult CDllLifetimeMgrLocal::CreateObjectFromModule(HMODULE module, const GUID& objectId, const GUID& interfaceId,
                                                       DWORD flags, void** object)
{
    RETURN_UNLESS(object, LIB_E_INVALIDARG);
    *object = nullptr;
    RETURN_UNLESS(module, LIB_E_INVALIDARG);
    const CModulePath path(module);
    return Guard(LIB_E_OUTOFMEMORY, [&] {
        RETURN_UNLESS(VerifyTrust(path, flags), LIB_E_BAD_FORMAT);
        const ComponentExports exports = ComponentExports::Of(module);
        RETURN_UNLESS(exports.IsBound(), LIB_E_PROC_NOT_FOUND);
        return CModuleRecord(exports, path).CreateObject(objectId, interfaceId, /*manager=*/nullptr, object);
    });
}

LibResult CDllLifetimeMgrLocal::CreateObjectFromPath(const wchar_t* path, const GUID& objectId, const GUID& interfaceId,
                                                     DWORD flags, IModuleLifetimeMgr* manager, void** object)
{
    RETURN_UNLESS(path && object, LIB_E_INVALIDARG);
    // The path may belong to the object that is replaced.
    CRefPtr<IBase> replaced = Adopt(static_cast<IBase*>(std::exchange(*object, nullptr)));
    CStringW ownPath;
    RETURN_UNLESS(StringConvert::AssignW(path, ownPath), LIB_E_OUTOFMEMORY);
    replaced.Reset();

    ++m_loadsInProgress;
    const LibResult result = Guard(LIB_E_OUTOFMEMORY, [&] {
        CModuleRecord* record = nullptr;
        RETURN_IF_FAILED(LoadModule(ownPath, flags, record));
        return record->CreateObject(objectId, interfaceId, manager, object);
    });
    --m_loadsInProgress;
    return result;
}

// The dying object's code is still on the stack, so its DLL is kept whatever its record says.
LibResult CDllLifetimeMgrLocal::ReleaseModule(HMODULE module)
{
    const LibResult swept = UnloadUnused(module);
    RETURN_IF_FAILED(UpdateRecord(module, &CModuleRecord::Release));
    return swept;
}

LibResult CDllLifetimeMgrLocal::AddRefModule(HMODULE module)
{
    return UpdateRecord(module, &CModuleRecord::AddRef);
}

// A sweep calls into DLLs as it asks one for its count and as it frees one. What they release meanwhile on this thread
// is counted, but starts no sweep of its own.
LibResult CDllLifetimeMgrLocal::UnloadUnused(HMODULE keep)
{
    if (t_sweeping) {
        TRACE_INFO("A DLL that a sweep called into released an object");
        return LIB_S_FALSE;
    }
    const CScopedValue sweeping(t_sweeping, true);
    Records due;
    const bool asking = SetAsideUncountedRecords(keep);
    if (asking) {
        AskSetAsideRecords(due);
    }
    TakeDueRecords(keep, asking, due);
    const LibResult result = due.modules.empty() ? LIB_S_FALSE : LIB_S_OK;
    while (!due.modules.empty()) {
        due.modules.erase(due.modules.begin());
    }
    return result;
}

// A request that asks for a check gets a record only once the verifier has accepted its DLL under the request's
// switch, even when the DLL is loaded already: an unchecked load, or a checked one under the other switch, may have
// made the record and mapped this path to it. Such a record is checked here, outside the lock, while the caller's count
// of loads in progress keeps sweeps away from it. A refusal hands out nothing and leaves both maps as they were; a pass
// holds for every later request under that switch. A path that could not be checked is refused first.
LibResult CDllLifetimeMgrLocal::LoadModule(const CStringW& path, DWORD flags, CModuleRecord*& record)
{
    RETURN_UNLESS((flags & LoadFlag::VerifyTrust) == 0 || IsCheckablePath(path), LIB_E_BAD_FORMAT);
    if (CModuleRecord* found = FindRecord(path)) {
        RETURN_UNLESS(!found->NeedsCheck(flags) || VerifyTrust(path, flags), LIB_E_BAD_FORMAT);
        found->PassCheck(flags);
        record = found;
        return LIB_S_OK;
    }
    RETURN_UNLESS(VerifyTrust(path, flags), LIB_E_BAD_FORMAT);
    CDynamicLibrary library;
    RETURN_UNLESS(library.LoadEx(path), LIB_E_PATH_NOT_FOUND);
    RETURN_IF_FAILED(CreateRecord(path, library, record));
    record->PassCheck(flags);
    return LIB_S_OK;
}

// The two entries are made aside and then spliced in, which cannot fail. If the DLL has a record already, from another
// path or another thread, the new one is left over and frees its reference. A record that a sweep has set aside is
// taken up as it is. The request that follows starts its idle time again, so that the sweep puts it back rather than
// free the DLL beneath the new object, and a later sweep frees it once that time is over.
LibResult CDllLifetimeMgrLocal::CreateRecord(const CStringW& path, CDynamicLibrary& library, CModuleRecord*& record)
{
    const HMODULE module = library.GetHandle();
    const ComponentExports exports = ComponentExports::Of(module);
    RETURN_UNLESS(exports.IsBound(), LIB_E_PROC_NOT_FOUND);
    PathMap newPath = {{path, module}};
    ModuleMap newModule;
    newModule.try_emplace(module, exports, path).first->second.GetLibrary().Attach(library.Detach());

    const CExclusiveLock lock(m_lock);
    RETURN_UNLESS(lock.IsLocked(), LIB_E_FAIL);
    if (const auto aside = m_setAside.modules.find(module); aside != m_setAside.modules.end()) {
        m_setAside.paths.merge(newPath);
        record = &aside->second;
        return LIB_S_OK;
    }
    m_mapped.paths.merge(newPath);
    m_mapped.modules.merge(newModule);
    record = &m_mapped.modules.at(module);
    return LIB_S_OK;
}

CModuleRecord* CDllLifetimeMgrLocal::FindRecord(const CStringW& path)
{
    const CSharedLock lock(m_lock);
    RETURN_UNLESS(lock.IsLocked(), nullptr);
    const auto found = m_mapped.paths.find(path);
    return found != m_mapped.paths.end() ? &m_mapped.modules.at(found->second) : nullptr;
}

// A set-aside record counts like any other: a birth keeps its DLL from being freed by the sweep that asks it.
LibResult CDllLifetimeMgrLocal::UpdateRecord(HMODULE module, void (CModuleRecord::*update)())
{
    CSharedLock lock(m_lock);
    RETURN_UNLESS(lock.IsLocked(), LIB_E_FAIL);
    for (ModuleMap* modules : {&m_mapped.modules, &m_setAside.modules}) {
        if (const auto found = modules->find(module); found != modules->end()) {
            (found->second.*update)();
            return LIB_S_OK;
        }
    }
    lock.Unlock();
    TRACE_ERROR("The module is not managed here", module, CModulePath(module));
    return LIB_E_INVALIDARG;
}

// A creation counts itself before it looks for its record, so under the lock the count misses none that has one. While
// another sweep asks DLLs, this one frees only what the records find due.
bool CDllLifetimeMgrLocal::SetAsideUncountedRecords(HMODULE keep)
{
    const CExclusiveLock lock(m_lock);
    if (!lock.IsLocked() || m_loadsInProgress > 0 || m_asking) {
        return false;
    }
    for (auto next = m_mapped.modules.begin(); next != m_mapped.modules.end();) {
        const auto entry = next++;
        if (entry->first != keep && entry->second.IsDue() == CModuleRecord::Due::IfTheDllHasNoObject) {
            MoveRecord(entry, m_mapped, m_setAside);
        }
    }
    m_asking = !m_setAside.modules.empty();
    return m_asking;
}

// Each DLL is asked under no lock of ours, since it may call back; the set-aside record keeps it loaded meanwhile. One
// that still has objects stays set aside until the sweep ends.
void CDllLifetimeMgrLocal::AskSetAsideRecords(Records& due)
{
    for (auto next = m_setAside.modules.begin(); next != m_setAside.modules.end();) {
        if (const auto entry = next++; entry->second.DllHasNoObject()) {
            TakeIfStillIdle(entry, due);
        }
    }
}

// What the DLL said may be out of date by now: a birth, or a creation that took up the record, has started its idle
// time again, or a creation may be using it still.
void CDllLifetimeMgrLocal::TakeIfStillIdle(ModuleMap::iterator entry, Records& due)
{
    const CExclusiveLock lock(m_lock);
    if (lock.IsLocked() && m_loadsInProgress == 0 && entry->second.IsDue() != CModuleRecord::Due::No) {
        MoveRecord(entry, m_setAside, due);
    }
}

// What the sweep set aside and did not take is put back, which cannot fail. The records that know their DLLs' counts
// are judged only now, so that what they count until then is not missed.
void CDllLifetimeMgrLocal::TakeDueRecords(HMODULE keep, bool asking, Records& due)
{
    const CExclusiveLock lock(m_lock);
    if (!lock.IsLocked()) {
        if (asking) {
            TRACE_ERROR("DLLs that a sweep set aside could not be put back, and stay loaded for good",
                        m_setAside.modules.size());
        }
        return;
    }
    if (asking) {
        while (!m_setAside.modules.empty()) {
            MoveRecord(m_setAside.modules.begin(), m_setAside, m_mapped);
        }
        m_asking = false;
    }
    if (m_loadsInProgress > 0) {
        return;
    }
    for (auto next = m_mapped.modules.begin(); next != m_mapped.modules.end();) {
        const auto entry = next++;
        if (entry->first != keep && entry->second.IsDue() == CModuleRecord::Due::Yes) {
            MoveRecord(entry, m_mapped, due);
        }
    }
}

void CDllLifetimeMgrLocal::MoveRecord(ModuleMap::iterator entry, Records& from, Records& to)
{
    for (auto next = from.paths.begin(); next != from.paths.end();) {
        if (const auto path = next++; path->second == entry->first) {
            to.paths.insert(from.paths.extract(path));
        }
    }
    to.modules.insert(from.modules.extract(entry));
}

// The lock also keeps another thread's switch from coming between this switch and its check.
bool CDllLifetimeMgrLocal::VerifyTrust(const wchar_t* path, DWORD flags)
{
    if ((flags & LoadFlag::VerifyTrust) == 0) {
        return true;
    }
    RETURN_UNLESS(*path != L'\0' && OpenVerifier(), false);
    const CScopedLock lock(m_verifierLock);
    RETURN_UNLESS(lock.IsLocked(), false);
    m_verifier->SetSwitch((flags & LoadFlag::VerifierSwitch) != 0);
    return m_verifier->Accepts(path);
}

// The verifier is opened outside the lock. Meanwhile it is taken out, so that another thread that needs one opens one
// of its own; of two, one that opened is kept, and the other closed after the lock.
bool CDllLifetimeMgrLocal::OpenVerifier()
{
    std::unique_ptr<CTrustVerifier> verifier;
    {
        const CScopedLock lock(m_verifierLock);
        RETURN_UNLESS(lock.IsLocked(), false);
        if (m_verifier && m_verifier->IsOpen()) {
            return true;
        }
        verifier = std::move(m_verifier);
    }
    if (!verifier) {
        verifier = std::make_unique<CTrustVerifier>();
    }
    verifier->Open();

    const CScopedLock lock(m_verifierLock);
    RETURN_UNLESS(lock.IsLocked(), false);
    if (!m_verifier || (verifier->IsOpen() && !m_verifier->IsOpen())) {
        m_verifier.swap(verifier);
    }
    return m_verifier->IsOpen();
}

} // namespace vaq
