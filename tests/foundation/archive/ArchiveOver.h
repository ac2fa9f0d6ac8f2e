#pragma once

#include "foundation/archive/qxKelStreamArchive.h"
#include "tests/foundation/archive/Streams.h"

namespace vaq::test {

// An archive over a memory stream of its own: one that stores, or one that loads the given bytes.
struct ArchiveOver
{
    ArchiveOver() : ArchiveOver(ArchiveMode_Store, {}) {}
    explicit ArchiveOver(const Bytes& bytes) : ArchiveOver(ArchiveMode_Load, bytes) {}
    ArchiveOver(ArchiveMode mode, const Bytes& bytes) : stream(StreamOf(bytes)), archive(mode)
    {
        EXPECT_TRUE(archive.Attach(stream));
    }

    CStreamArchive* operator->() { return &archive; }

    CRefPtr<CMemoryStreamImpl> stream;
    CStreamArchive archive;
};

} // namespace vaq::test
