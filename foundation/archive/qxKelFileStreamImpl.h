#pragma once

#include "foundation/archive/qxStreamTransfer.h"
#include "foundation/base/qxObjectBase.h"
#include "foundation/system/qxFile.h"
#include "foundation/system/qxSynchronize.h"
#include "sdk/qxPersistence.h"

namespace vaq {

// A stream over a file, which its owner opens and which closes with the stream. It may stand beyond the file's end.
class CFileStreamImpl final : public CObject<IInertStream>
{
public:
    static CRefPtr<CFileStreamImpl> Create() { return NewObject<CFileStreamImpl>(); }

    // The stream's lock does not cover what is done through this.
    CFile& GetFile() { return m_file; }

    bool GetSize(ULONGLONG* size) override;
    bool SetSize(ULONGLONG size) override;
    bool GetPosition(ULONGLONG* position) override;
    bool SetPosition(ULONGLONG position) override;
    bool Write(const void* data, ULONGLONG count) override;
    bool Read(void* buffer, ULONGLONG count) override;

private:
    CCriticalSection m_lock;
    CFile m_file;
};

} // namespace vaq
