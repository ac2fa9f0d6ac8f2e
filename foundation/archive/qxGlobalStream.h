#pragma once

#include "platform/qxNonCopyable.h"
#include "platform/qxRefPtr.h"
#include "platform/qxWindows.h"

#include <span>

namespace vaq {

// A COM stream over a block of global memory that it owns, for objects that persist themselves the COM way.
class CGlobalStream : CNonCopyable
{
public:
    ~CGlobalStream() { Unlock(); }

    // The stream stands at its start.
    bool Create(DWORD size);
    IStream* Get() const { return m_spStream; }

    // The whole block, which may be longer than the stream: what lies beyond the stream's end is made zero. Empty on
    // failure. The stream must not be used again before Unlock.
    std::span<BYTE> Lock();
    void Unlock();

private:
    CRefPtr<IStream> m_spStream;
    HGLOBAL m_locked = nullptr;
};

} // namespace vaq
