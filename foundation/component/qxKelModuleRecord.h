#pragma once

#include "foundation/component/qxDllLoader.h"
#include "foundation/system/qxSynchronize.h"
#include "platform/qxString.h"

#include <atomic>

namespace vaq {

// What the DLL lifetime manager knows of one component DLL: how many of its objects live, since when none does, and
// under which positions of the verifier's switch the verifier has accepted it.
//
// The record names its DLL by the path that it was loaded from, since asking the system for the name would take the
// loader lock while the manager's lock is held.
class CModuleRecord
{
public:
    static constexpr DWORD IdleLimitMs = 600'000;

    CModuleRecord(ComponentExports exports, const wchar_t* path) : m_exports(exports), m_path(path) {}

    // The reference that keeps the DLL loaded, if the record has one. It is freed with the record.
    CDynamicLibrary& GetLibrary() { return m_library; }

    // The new object will report its death to `manager`, if the DLL's factory knows of managers. For a DLL whose
    // objects are not counted here, every request starts an idle time that has begun again from now, whether or not
    // it makes an object: such a DLL has no death that would start it once more.
    LibResult CreateObject(const GUID& objectId, const GUID& interfaceId, IModuleLifetimeMgr* manager, void** object);

    // A birth that is not counted here starts an idle time that has begun again, as a request does.
    void AddRef();
    void Release();

    enum class Due
    {
        No,
        Yes,
        IfTheDllHasNoObject
    };

    // Whether the DLL has had no object for longer than the limit, as far as the record knows. A DLL whose objects are
    // not counted here has the last word through DllHasNoObject, which calls into it: the caller holds no lock there.
    Due IsDue() const;
    bool DllHasNoObject() const;

    // Whether a request with these LoadFlag bits still needs the verifier's word on the DLL, and the note that the
    // verifier has given it. The word holds for every path of the DLL, but only for the position of the switch that it
    // was given under. A record that an unchecked load made has passed no check.
    bool NeedsCheck(DWORD flags) const;
    void PassCheck(DWORD flags);

private:
    static constexpr DWORD kNotIdle = 0;

    static DWORD IdleSince();

    void MarkRequested();
    void StopCounting();
    void RestartIdleTime(); // The caller holds m_lock.

    const ComponentExports m_exports;
    const CStringW m_path;
    CDynamicLibrary m_library;

    mutable CCriticalSection m_lock; // Guards the three below.
    bool m_countedHere = true;
    LONG m_objectCount = 0;
    DWORD m_idleTick = kNotIdle;

    std::atomic<DWORD> m_passedChecks = 0; // One bit for each position of the switch.
};

} // namespace vaq
