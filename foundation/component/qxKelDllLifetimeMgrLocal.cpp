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
    for (auto& [module, record] : m_modules) {
        record.GetLibrary().Detach();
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
    Records due = TakeDueRecords(keep);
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
// path or another thread, the new one is left over and frees its reference.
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
    m_paths.merge(newPath);
    m_modules.merge(newModule);
    record = &m_modules.at(module);
    return LIB_S_OK;
}

CModuleRecord* CDllLifetimeMgrLocal::FindRecord(const CStringW& path)
{
    const CSharedLock lock(m_lock);
    RETURN_UNLESS(lock.IsLocked(), nullptr);
    const auto found = m_paths.find(path);
    return found != m_paths.end() ? &m_modules.at(found->second) : nullptr;
}

LibResult CDllLifetimeMgrLocal::UpdateRecord(HMODULE module, void (CModuleRecord::*update)())
{
    CSharedLock lock(m_lock);
    RETURN_UNLESS(lock.IsLocked(), LIB_E_FAIL);
    if (const auto found = m_modules.find(module); found != m_modules.end()) {
        (found->second.*update)();
        return LIB_S_OK;
    }
    lock.Unlock();
    TRACE_ERROR("The module is not managed here", module, CModulePath(module));
    return LIB_E_INVALIDARG;
}

// A DLL whose objects are not counted here is asked for its own count under no lock of ours, since it may call back.
// Meanwhile its record and paths are out of the maps, so no creation can find the record, and its library keeps the DLL
// loaded.
CDllLifetimeMgrLocal::Records CDllLifetimeMgrLocal::TakeDueRecords(HMODULE keep)
{
    Records due;
    Records asked;
    SetAsideIdleRecords(keep, due, asked);
    for (auto next = asked.modules.begin(); next != asked.modules.end();) {
        if (const auto entry = next++; entry->second.DllHasNoObject()) {
            MoveRecord(entry, asked.modules, asked.paths, due);
        }
    }
    PutBack(asked);
    return due;
}

// A creation counts itself before it looks for its record, so under the lock the count misses none that has one.
void CDllLifetimeMgrLocal::SetAsideIdleRecords(HMODULE keep, Records& due, Records& asked)
{
    const CExclusiveLock lock(m_lock);
    if (!lock.IsLocked() || m_loadsInProgress > 0) {
        return;
    }
    for (auto next = m_modules.begin(); next != m_modules.end();) {
        const auto entry = next++;
        switch (entry->first != keep ? entry->second.IsDue() : CModuleRecord::Due::No) {
        case CModuleRecord::Due::Yes:
            MoveRecord(entry, m_modules, m_paths, due);
            break;
        case CModuleRecord::Due::IfTheDllHasNoObject:
            MoveRecord(entry, m_modules, m_paths, asked);
            break;
        case CModuleRecord::Due::No:
            break;
        }
    }
}

// What still has objects is spliced back in, which cannot fail. If a creation has made another record for the DLL
// meanwhile, ours is left over, and dies with the caller's Records after the lock: it frees only its own reference.
void CDllLifetimeMgrLocal::PutBack(Records& asked)
{
    if (asked.modules.empty()) {
        return;
    }
    const CExclusiveLock lock(m_lock);
    if (!lock.IsLocked()) {
        TRACE_ERROR("DLLs that still have objects could not be put back, and stay loaded for good",
                    asked.modules.size());
        for (auto& [module, record] : asked.modules) {
            record.GetLibrary().Detach();
        }
        return;
    }
    m_modules.merge(asked.modules);
    m_paths.merge(asked.paths);
}

// Nothing allocates.
void CDllLifetimeMgrLocal::MoveRecord(ModuleMap::iterator entry, ModuleMap& modules, PathMap& paths, Records& to)
{
    for (auto next = paths.begin(); next != paths.end();) {
        if (const auto path = next++; path->second == entry->first) {
            to.paths.insert(paths.extract(path));
        }
    }
    to.modules.insert(modules.extract(entry));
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
