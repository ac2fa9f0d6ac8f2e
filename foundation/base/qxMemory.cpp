/*
 * Obtains a block in one of several ways and releases it the way its recorded kind demands. The
 * Allocate functions free the old block first, then store the new one through Hold or, for a small
 * size, UseInline. Changes that copy bytes into a new block go through Rebuild, which fills a
 * second buffer and moves it in, so a failure there leaves the present block alone. The callbacks
 * are replaced only while no block of theirs is held.
 */
#include "foundation/base/qxMemory.h"

#include "foundation/base/qxExceptionInfo.h"
#include "foundation/base/qxResultMapping.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vaq {
namespace {

// Read on first use and kept; threads that race to fill it store the same value.
std::atomic<size_t> g_pageSize;

// 0 when the sum would wrap, which no allocator accepts.
size_t RoundUpToPages(size_t size)
{
    if (g_pageSize == 0) {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        g_pageSize = system.dwPageSize;
    }
    // With pages of 4096 bytes, 1 gives 4096, 4096 stays as it is and 4097 gives 8192.
    return (size + g_pageSize - 1) / g_pageSize * g_pageSize;
}

} // namespace

BYTE* CMemory::Allocate(MemoryKind kind, size_t size)
{
    switch (kind) {
    case MemoryKind_New:
        return AllocateNew(size);
    case MemoryKind_Heap:
        return AllocateHeap(size);
    case MemoryKind_Pages:
        return AllocatePages(size);
    case MemoryKind_Inline:
        return AllocateInline(size);
    case MemoryKind_Callback:
        return AllocateWithCallback(size);
    default:
        TRACE_ERROR("This kind of block cannot be allocated", kind);
        return nullptr;
    }
}

BYTE* CMemory::AllocateNew(size_t size)
{
    Free();
    // A request of up to 128 bytes, 0 included, ends as MemoryKind_Inline, so Free has no block to
    // give back.
    if (size <= InlineCapacity) {
        return UseInline(size);
    }
    return Hold(MemoryKind_New, Guard(nullptr, [&] { return new BYTE[size](); }), size);
}

BYTE* CMemory::AllocateHeap(size_t size)
{
    Free();
    if (size <= InlineCapacity) {
        return UseInline(size);
    }
    void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
    return Hold(MemoryKind_Heap, block, block ? HeapSize(GetProcessHeap(), 0, block) : 0);
}

BYTE* CMemory::AllocatePages(size_t size)
{
    Free();
    const size_t rounded = RoundUpToPages(size);
    return Hold(MemoryKind_Pages, VirtualAlloc(nullptr, rounded, MEM_COMMIT, PAGE_READWRITE), rounded);
}

BYTE* CMemory::AllocateInline(size_t size)
{
    // Hold has already called OnAllocate for a larger block, but UseInline doesn't, so only the
    // inline case calls it here.
    if (AllocateNew(size) == m_inline) {
        OnAllocate(m_pData, m_size);
    }
    return m_pData;
}

BYTE* CMemory::AllocateWithCallback(size_t size)
{
    Free();
    void* block = m_callbacks.allocate ? m_callbacks.allocate(size) : nullptr;
    return Hold(MemoryKind_Callback, block ? std::memset(block, 0, size) : nullptr, size);
}

bool CMemory::SetAllocator(AllocateCallback allocate, FreeCallback free)
{
    // A held callback block must go back through the free callback that was paired with its
    // allocator.
    RETURN_UNLESS(allocate && free && m_kind != MemoryKind_Callback, false);
    m_callbacks = {allocate, free};
    return true;
}

BYTE* CMemory::Reallocate(size_t size)
{
    RETURN_UNLESS(m_pData, nullptr);
    if (size == m_size || (m_kind == MemoryKind_Pages && RoundUpToPages(size) == m_size)) {
        TRACE_WARNING("The block has that size already", size);
        return m_pData;
    }
    if (m_kind == MemoryKind_Inline && size <= InlineCapacity) {
        // Growing from 10 to 20 bytes clears bytes 10 to 19; shrinking clears none.
        std::fill(m_inline + std::min(m_size, size), m_inline + size, 0);
        m_size = size;
        return m_pData;
    }
    if (m_kind == MemoryKind_Heap && size > InlineCapacity) {
        return ResizeHeapBlock(size);
    }
    // A heap block that shrinks to 128 bytes or fewer comes here too, and becomes inline.
    return Rebuild(m_kind, size, m_pData, std::min(m_size, size));
}

bool CMemory::Assign(const void* data, size_t size)
{
    RETURN_UNLESS(data && size != 0, false);
    // std::less orders unrelated pointers, which the bare operators don't promise. When the data
    // lies in the present block, that block must stay until Rebuild has read it.
    const bool ownBytes =
        std::less_equal<const void*>()(m_pData, data) && std::less<const void*>()(data, m_pData + m_size);
    if (!ownBytes) {
        Free();
    }
    return Rebuild(MemoryKind_New, size, data, size) != nullptr;
}

bool CMemory::Copy(const CMemory& source)
{
    if (&source == this) {
        return true;
    }
    // The old block goes before the callbacks are replaced, since its own free callback must take
    // it.
    Free();
    m_callbacks = source.m_callbacks;
    return !source.m_pData || Rebuild(source.m_kind, source.m_size, source.m_pData, source.m_size);
}

void CMemory::Move(CMemory& source)
{
    if (&source == this) {
        return;
    }
    Free();
    m_callbacks = source.m_callbacks;
    m_kind = source.m_kind;
    m_size = source.m_size;
    // Detach resets the source's kind and size, so they are read before it.
    m_pData = source.Detach();
    if (m_kind == MemoryKind_Inline) {
        // The pointer just taken lies inside the source object, so the bytes are copied and the
        // pointer is aimed at this object's array.
        m_pData = static_cast<BYTE*>(std::memcpy(m_inline, source.m_inline, m_size));
    }
}

void CMemory::Free()
{
    const MemoryKind kind = m_kind;
    if (kind != MemoryKind_Attached) {
        OnFree(m_pData, m_size);
    }
    BYTE* block = Detach();
    if (kind == MemoryKind_New) {
        delete[] block;
    } else if (kind == MemoryKind_Heap) {
        HeapFree(GetProcessHeap(), 0, block);
    } else if (kind == MemoryKind_Pages) {
        VirtualFree(block, 0, MEM_RELEASE);
    } else if (kind == MemoryKind_Callback && m_callbacks.free) {
        m_callbacks.free(block);
    }
}

BYTE* CMemory::Detach()
{
    m_kind = MemoryKind_None;
    m_size = 0;
    return std::exchange(m_pData, nullptr);
}

BYTE* CMemory::UseInline(size_t size)
{
    m_kind = MemoryKind_Inline;
    m_size = size;
    m_pData = static_cast<BYTE*>(std::memset(m_inline, 0, size));
    return m_pData;
}

BYTE* CMemory::Hold(MemoryKind kind, void* block, size_t size)
{
    if (!block) {
        TRACE_ERROR("No block", kind, size);
        return nullptr;
    }
    m_kind = kind;
    m_size = size;
    m_pData = static_cast<BYTE*>(block);
    OnAllocate(m_pData, m_size);
    return m_pData;
}

BYTE* CMemory::ResizeHeapBlock(size_t size)
{
    void* block = HeapReAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, m_pData, size);
    // A failed HeapReAlloc leaves the old block valid, so the fields stay untouched until it has
    // succeeded.
    RETURN_UNLESS(block, nullptr);
    m_pData = static_cast<BYTE*>(block);
    const size_t oldSize = std::exchange(m_size, HeapSize(GetProcessHeap(), 0, block));
    if (m_size > oldSize) {
        OnAllocate(m_pData + oldSize, m_size - oldSize);
    }
    return m_pData;
}

// Fills a fresh block before the present one is released, since `contents` may lie in it.
BYTE* CMemory::Rebuild(MemoryKind kind, size_t size, const void* contents, size_t contentSize)
{
    CMemory fresh;
    fresh.m_callbacks = m_callbacks;
    RETURN_UNLESS(fresh.Allocate(kind, size), nullptr);
    std::memcpy(fresh.m_pData, contents, contentSize);
    Move(fresh);
    // `fresh` is a plain CMemory whose hooks do nothing, and Move calls no OnAllocate, so this
    // object's own hook is called here.
    OnAllocate(m_pData, m_size);
    return m_pData;
}

} // namespace vaq
