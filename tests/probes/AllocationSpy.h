#pragma once

#include "tests/probes/ImportHook.h"

#include <cstddef>
#include <initializer_list>

namespace vaq::test {

enum class Shortage
{
    Once,    // One allocation fails.
    Lasting, // So do all after it.
};

// Watches what one module takes from the C runtime's heap, on all threads, and can make it fail. One at a time.
class CAllocationSpy
{
public:
    explicit CAllocationSpy(HMODULE module = GetThisModule());

    // Gives back the blocks that it kept.
    ~CAllocationSpy();

    // The allocation of this number fails, counted from 0 and from now.
    void FailAt(size_t number, Shortage shortage);

    // Lets all allocations succeed again, and answers whether one had failed.
    bool StopFailing();

    // All since the spy was made. Freeing an older block makes the bytes in use negative.
    size_t GetCount() const;
    size_t GetLargestRequest() const;
    ptrdiff_t GetBytesInUse() const;
    ptrdiff_t GetPeakBytes() const;

    // From now on a block that the module frees is filled with a mark and kept, so that no later allocation takes its
    // place and a write after the free shows. The freed bytes still count as freed.
    void KeepFreedBlocks();

    // Whether the module has freed this block since then; and how many blocks kept were written after their free.
    bool WasFreed(const void* block) const;
    size_t CountFreedBlocksWritten() const;

private:
    CImportHook m_malloc;
    CImportHook m_calloc;
    CImportHook m_free;
};

// Calls `attempt(arm)` until it gets through without meeting a failure, in both kinds of shortage. It calls `arm()`
// when the work under test begins, and answers StopFailing's answer when that has ended. Answers the failures tried.
template <class Body>
size_t ForEachAllocationFailure(CAllocationSpy& spy, Body&& attempt)
{
    size_t tried = 0;
    for (const Shortage shortage : {Shortage::Once, Shortage::Lasting}) {
        for (size_t number = 0; attempt([&] { spy.FailAt(number, shortage); }); ++number) {
            ++tried;
        }
    }
    return tried;
}

} // namespace vaq::test
