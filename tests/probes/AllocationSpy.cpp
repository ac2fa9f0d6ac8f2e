#include "tests/probes/AllocationSpy.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <span>

namespace vaq::test {
namespace {

const auto g_malloc = REAL("msvcrt", malloc);
const auto g_calloc = REAL("msvcrt", calloc);
const auto g_free = REAL("msvcrt", free);

std::atomic<size_t> g_count;
std::atomic<size_t> g_firstFailure = SIZE_MAX;
std::atomic<size_t> g_lastFailure;
std::atomic<bool> g_hasFailed;
std::atomic<size_t> g_largestRequest;
std::atomic<ptrdiff_t> g_bytesInUse;
std::atomic<ptrdiff_t> g_peakBytes;

// A fixed table, so that keeping a block allocates nothing: the module may be the program itself. A block freed once
// the table is full is given back at once.
struct KeptBlock
{
    unsigned char* bytes;
    size_t size;
};

constexpr unsigned char kFreedMark = 0xDD;
std::atomic<bool> g_keepFreed;
std::atomic<size_t> g_keptCount;
std::array<KeptBlock, 65536> g_kept;

std::span<const KeptBlock> KeptBlocks()
{
    return std::span(g_kept).first(std::min(g_keptCount.load(), g_kept.size()));
}

bool Keep(void* block, size_t size)
{
    const size_t slot = g_keptCount++;
    if (slot >= g_kept.size()) {
        return false;
    }
    std::memset(block, kFreedMark, size);
    g_kept[slot] = {static_cast<unsigned char*>(block), size};
    return true;
}

template <class T>
void RaiseTo(std::atomic<T>& maximum, T value)
{
    for (T seen = maximum; seen < value && !maximum.compare_exchange_weak(seen, value);) {
    }
}

ptrdiff_t SizeOf(void* block)
{
    return block ? static_cast<ptrdiff_t>(_msize(block)) : 0;
}

template <class Allocate>
void* Watch(size_t size, Allocate allocate)
{
    RaiseTo(g_largestRequest, size);
    if (const size_t number = g_count++; number >= g_firstFailure && number <= g_lastFailure) {
        g_hasFailed = true;
        return nullptr;
    }
    void* block = allocate();
    if (block) {
        RaiseTo(g_peakBytes, g_bytesInUse += SizeOf(block));
    }
    return block;
}

void* Malloc(size_t size)
{
    return Watch(size, [&] { return g_malloc(size); });
}

void* Calloc(size_t count, size_t size)
{
    return Watch(count * size, [&] { return g_calloc(count, size); });
}

void Free(void* block)
{
    const ptrdiff_t size = SizeOf(block);
    g_bytesInUse -= size;
    if (!block || !g_keepFreed || !Keep(block, static_cast<size_t>(size))) {
        g_free(block);
    }
}

} // namespace

CAllocationSpy::CAllocationSpy(HMODULE module)
    : m_malloc(module, "malloc", Malloc), m_calloc(module, "calloc", Calloc), m_free(module, "free", Free)
{
    StopFailing();
    g_count = g_largestRequest = 0;
    g_bytesInUse = g_peakBytes = 0;
}

CAllocationSpy::~CAllocationSpy()
{
    g_keepFreed = false;
    for (const KeptBlock& kept : KeptBlocks()) {
        g_free(kept.bytes);
    }
    g_keptCount = 0;
}

void CAllocationSpy::FailAt(size_t number, Shortage shortage)
{
    g_lastFailure = shortage == Shortage::Once ? g_count + number : SIZE_MAX;
    g_firstFailure = g_count + number;
}

bool CAllocationSpy::StopFailing()
{
    g_firstFailure = SIZE_MAX;
    return g_hasFailed.exchange(false);
}

size_t CAllocationSpy::GetCount() const
{
    return g_count;
}

size_t CAllocationSpy::GetLargestRequest() const
{
    return g_largestRequest;
}

ptrdiff_t CAllocationSpy::GetBytesInUse() const
{
    return g_bytesInUse;
}

ptrdiff_t CAllocationSpy::GetPeakBytes() const
{
    return g_peakBytes;
}

void CAllocationSpy::KeepFreedBlocks()
{
    g_keepFreed = true;
}

bool CAllocationSpy::WasFreed(const void* block) const
{
    return std::ranges::any_of(KeptBlocks(), [&](const KeptBlock& kept) { return kept.bytes == block; });
}

size_t CAllocationSpy::CountFreedBlocksWritten() const
{
    return std::ranges::count_if(KeptBlocks(), [](const KeptBlock& kept) {
        return std::any_of(kept.bytes, kept.bytes + kept.size, [](unsigned char byte) { return byte != kFreedMark; });
    });
}

} // namespace vaq::test
