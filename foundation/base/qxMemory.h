#pragma once

#include "platform/qxNonCopyable.h"
#include "platform/qxWindows.h"

namespace vaq {

// How a block was obtained, and so how it is resized, copied and released.
enum MemoryKind : DWORD
{
    MemoryKind_None,
    MemoryKind_Attached, // Someone else's. Nothing here makes, resizes or copies such a block.
    MemoryKind_New,
    MemoryKind_Heap,
    MemoryKind_Pages,
    MemoryKind_Inline,
    MemoryKind_Callback,
};

// Owns one block of bytes; a small one lives inside the object. New bytes are always zero.
//
// An allocation releases the previous block first, and answers null with the buffer empty when it fails. A failed
// Reallocate changes nothing. Nothing throws, and there is no lock.
class CMemory : CNonCopyable
{
public:
    using AllocateCallback = void* (*)(size_t size);
    using FreeCallback = void (*)(void* block);

    static constexpr size_t InlineCapacity = 128;

    CMemory() = default;
    virtual ~CMemory() { Free(); }

    BYTE* GetData() const { return m_pData; }
    size_t GetSize() const { return m_size; }
    MemoryKind GetKind() const { return m_kind; }

    BYTE* Allocate(MemoryKind kind, size_t size);
    BYTE* AllocateNew(size_t size);
    BYTE* AllocateHeap(size_t size);
    BYTE* AllocatePages(size_t size); // Rounds the size up to whole pages.
    BYTE* AllocateInline(size_t size);
    BYTE* AllocateWithCallback(size_t size);
    bool SetAllocator(AllocateCallback allocate, FreeCallback free);

    // Keeps the bytes that still fit. An empty buffer cannot be resized.
    BYTE* Reallocate(size_t size);

    // The source may be this buffer's own bytes. Assign refuses null data and a size of 0.
    bool Assign(const void* data, size_t size);
    bool Copy(const CMemory& source);
    void Move(CMemory& source);

    void Free();
    [[nodiscard]] BYTE* Detach();

protected:
    virtual void OnAllocate(void* /*block*/, size_t /*size*/) {}
    virtual void OnFree(void* /*block*/, size_t /*size*/) {}

private:
    struct Callbacks
    {
        AllocateCallback allocate = nullptr;
        FreeCallback free = nullptr;
    };

    BYTE* UseInline(size_t size);
    BYTE* Hold(MemoryKind kind, void* block, size_t size);
    BYTE* ResizeHeapBlock(size_t size);
    BYTE* Rebuild(MemoryKind kind, size_t size, const void* contents, size_t contentSize);

    MemoryKind m_kind = MemoryKind_None;
    size_t m_size = 0;
    BYTE* m_pData = nullptr;
    Callbacks m_callbacks;
    alignas(8) BYTE m_inline[InlineCapacity];
};

} // namespace vaq
