#include "foundation/archive/qxGlobalStream.h"

#include "foundation/base/qxResultMapping.h"

#include <algorithm>

namespace vaq {

bool CGlobalStream::Create(DWORD size)
{
    RETURN_UNLESS(SUCCEEDED(CreateStreamOnHGlobal(nullptr, /*fDeleteOnRelease=*/TRUE, m_spStream.Put())), false);
    return SUCCEEDED(m_spStream->SetSize({.QuadPart = size}));
}

std::span<BYTE> CGlobalStream::Lock()
{
    constexpr std::span<BYTE> none;
    STATSTG status = {};
    HGLOBAL handle = nullptr;
    RETURN_UNLESS(SUCCEEDED(m_spStream->Stat(&status, STATFLAG_NONAME)), none);
    RETURN_UNLESS(SUCCEEDED(GetHGlobalFromStream(m_spStream, &handle)), none);
    const size_t size = GlobalSize(handle);
    RETURN_UNLESS(size >= status.cbSize.QuadPart, none);

    auto* block = static_cast<BYTE*>(GlobalLock(handle));
    RETURN_UNLESS(block, none);
    m_locked = handle;
    std::fill(block + status.cbSize.QuadPart, block + size, 0);
    return {block, size};
}

void CGlobalStream::Unlock()
{
    if (m_locked) {
        GlobalUnlock(std::exchange(m_locked, nullptr));
    }
}

} // namespace vaq
