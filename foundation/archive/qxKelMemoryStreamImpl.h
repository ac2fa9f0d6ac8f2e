#pragma once

#include "foundation/archive/qxStreamTransfer.h"
#include "foundation/base/qxMemory.h"
#include "foundation/base/qxObjectBase.h"
#include "foundation/system/qxSynchronize.h"
#include "sdk/qxPersistence.h"

namespace vaq {

// A stream over a buffer that is always exactly as long as the stream. Every write past the end copies the contents,
// so a writer that knows the final size calls SetSize first. A failed operation changes nothing.
class CMemoryStreamImpl final : public CObject<IInertStream>
{
public:
    static CRefPtr<CMemoryStreamImpl> Create() { return NewObject<CMemoryStreamImpl>(); }

    // The stream's lock does not cover what is done through this.
    CMemory& GetBuffer() { return m_buffer; }

    bool GetSize(ULONGLONG* size) override;
    bool SetSize(ULONGLONG size) override;
    bool GetPosition(ULONGLONG* position) override;
    bool SetPosition(ULONGLONG position) override;
    bool Write(const void* data, ULONGLONG count) override;
    bool Read(void* buffer, ULONGLONG count) override;

private:
    bool Resize(ULONGLONG size);

    CCriticalSection m_lock;
    ULONGLONG m_position = 0;
    CMemory m_buffer;
};

} // namespace vaq
