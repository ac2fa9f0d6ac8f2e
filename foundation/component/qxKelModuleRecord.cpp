#include "foundation/component/qxKelModuleRecord.h"

#include "foundation/base/qxResultMapping.h"

#include <algorithm>

namespace vaq {
namespace {

// The mark that a request's check leaves: none for a request that asks for no check.
DWORD CheckBit(DWORD flags)
{
    constexpr DWORD kPassedWithSwitchOff = 1;
    constexpr DWORD kPassedWithSwitchOn = 2;
    if ((flags & LoadFlag::VerifyTrust) == 0) {
        return 0;
    }
    return (flags & LoadFlag::VerifierSwitch) != 0 ? kPassedWithSwitchOn : kPassedWithSwitchOff;
}

} // namespace

LibResult CModuleRecord::CreateObject(const GUID& objectId, const GUID& interfaceId, IModuleLifetimeMgr* manager,
                                      void** object)
{
    MarkRequested();
    CRefPtr<IFactory> factory;
    RETURN_IF_FAILED(ObtainFactory(m_exports.getFactory, objectId, factory));
    const CRefPtr<IFactory2> managedFactory = Query<IFactory2>(factory);
    if (!managedFactory) {
        StopCounting();
        return factory->CreateInstance(interfaceId, object);
    }
    const LibResult result = managedFactory->CreateInstanceEx(interfaceId, object, manager);
    if (SUCCEEDED(result) && *object) {
        AddRef();
    }
    return result;
}

void CModuleRecord::AddRef()
{
    const CScopedLock lock(m_lock);
    if (!m_countedHere) {
        RestartIdleTime();
        return;
    }
    ++m_objectCount;
    m_idleTick = kNotIdle;
}

void CModuleRecord::MarkRequested()
{
    const CScopedLock lock(m_lock);
    if (!m_countedHere) {
        RestartIdleTime();
    }
}

void CModuleRecord::Release()
{
    CScopedLock lock(m_lock);
    if (!m_countedHere) {
        return;
    }
    const LONG count = --m_objectCount;
    if (count == 0) {
        m_idleTick = IdleSince();
    }
    lock.Unlock();
    if (count < 0) {
        TRACE_ERROR("More objects died than were born", m_path, count);
    }
}

// The difference of two ticks is right across the wrap of the counter, except while a tick of 0 that was stored as 1
// still lies ahead.
CModuleRecord::Due CModuleRecord::IsDue() const
{
    const CScopedLock lock(m_lock);
    const DWORD now = GetTickCount();
    const bool storedAhead = now == kNotIdle && m_idleTick == kNotIdle + 1;
    if (m_idleTick == kNotIdle || storedAhead || now - m_idleTick <= IdleLimitMs) {
        return Due::No;
    }
    if (!m_countedHere) {
        return Due::IfTheDllHasNoObject;
    }
    return m_objectCount == 0 ? Due::Yes : Due::No;
}

// The exports never change, so no lock is needed to reach them.
bool CModuleRecord::DllHasNoObject() const
{
    return m_exports.getObjectCount() == 0;
}

bool CModuleRecord::NeedsCheck(DWORD flags) const
{
    const DWORD bit = CheckBit(flags);
    return (m_passedChecks & bit) != bit;
}

void CModuleRecord::PassCheck(DWORD flags)
{
    m_passedChecks |= CheckBit(flags);
}

// The DLL's idle time, if its last counted object has died, starts again from its first plain object.
void CModuleRecord::StopCounting()
{
    const CScopedLock lock(m_lock);
    m_countedHere = false;
    RestartIdleTime();
}

// A tick count that would read as "not idle" is stored as the next one.
DWORD CModuleRecord::IdleSince()
{
    return std::max(GetTickCount(), kNotIdle + 1);
}

void CModuleRecord::RestartIdleTime()
{
    if (m_idleTick != kNotIdle) {
        m_idleTick = IdleSince();
    }
}

} // namespace vaq
