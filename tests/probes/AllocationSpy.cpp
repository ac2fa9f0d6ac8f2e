#include "tests/probes/AllocationSpy.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>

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
    g_bytesInUse -= SizeOf(block);
    g_free(block);
}

} // namespace

CAllocationSpy::CAllocationSpy(HMODULE module)
    : m_malloc(module, "malloc", Malloc), m_calloc(module, "calloc", Calloc), m_free(module, "free", Free)
{
    StopFailing();
    g_count = g_largestRequest = 0;
    g_bytesInUse = g_peakBytes = 0;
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

} // namespace vaq::test
