#include "foundation/base/qxMemory.h"
#include "tests/probes/AllocationSpy.h"
#include "tests/support/Test.h"

#include <cstring>

namespace vaq::test {
namespace {

constexpr size_t kPage = 4096;
constexpr size_t kAbsurd = SIZE_MAX - 16;
constexpr MemoryKind kKinds[] = {MemoryKind_New, MemoryKind_Heap, MemoryKind_Pages, MemoryKind_Inline,
                                 MemoryKind_Callback};

int g_callbackBlocks;

void* AllocateDirty(size_t size)
{
    void* block = size < kAbsurd ? std::malloc(size) : nullptr;
    g_callbackBlocks += block != nullptr;
    return block ? std::memset(block, 0xCC, size) : nullptr;
}

void FreeCounted(void* block)
{
    --g_callbackBlocks;
    std::free(block);
}

std::string BytesOf(const CMemory& memory)
{
    return {memory.GetData(), memory.GetData() + memory.GetSize()};
}

// A block of bytes that differ from their neighbours and are never zero. Answers those bytes.
std::string Fill(CMemory& memory, MemoryKind kind, size_t size)
{
    memory.SetAllocator(AllocateDirty, FreeCounted);
    EXPECT_TRUE(memory.Allocate(kind, size));
    for (size_t i = 0; i < memory.GetSize(); ++i) {
        memory.GetData()[i] = i % 251 + 1;
    }
    return BytesOf(memory);
}

class Memory : public testing::Test
{
    void TearDown() override { EXPECT_EQ(g_callbackBlocks, 0); }
};

TEST_F(Memory, KeepsSmallBlocksInsideAndHandsOutZeros)
{
    const struct
    {
        MemoryKind asked;
        size_t size;
        MemoryKind kind;
        size_t finalSize;
    } cases[] = {
        {MemoryKind_New, 0, MemoryKind_Inline, 0},      {MemoryKind_New, 128, MemoryKind_Inline, 128},
        {MemoryKind_New, 129, MemoryKind_New, 129},     {MemoryKind_Heap, 128, MemoryKind_Inline, 128},
        {MemoryKind_Heap, 129, MemoryKind_Heap, 129},   {MemoryKind_Inline, 129, MemoryKind_New, 129},
        {MemoryKind_Pages, 1, MemoryKind_Pages, kPage}, {MemoryKind_Callback, 5, MemoryKind_Callback, 5},
    };
    for (const auto& [asked, size, kind, finalSize] : cases) {
        CMemory memory;
        Fill(memory, MemoryKind_Inline, 128);
        EXPECT_TRUE(memory.Allocate(asked, size));
        EXPECT_EQ(memory.GetKind(), kind);
        EXPECT_EQ(BytesOf(memory), std::string(finalSize, '\0')) << asked << ' ' << size;
    }
}

TEST_F(Memory, KeepsWhatFitsThroughEveryResize)
{
    for (const MemoryKind kind : kKinds) {
        for (const auto& [first, second] : {std::pair{10, 100}, {128, 129}, {300, 9000}, {200, 100}, {9000, 200}}) {
            CMemory memory;
            std::string expected = Fill(memory, kind, first);
            for (const size_t size : {second, first}) {
                ASSERT_TRUE(memory.Reallocate(size));
                const size_t finalSize = kind == MemoryKind_Pages ? (size + kPage - 1) / kPage * kPage : size;
                if (finalSize != expected.size()) {
                    expected.resize(size);
                    expected.resize(finalSize);
                }
                EXPECT_TRUE(BytesOf(memory) == expected) << kind << ' ' << first << ' ' << size;
            }
        }
    }
}

TEST_F(Memory, IsUnchangedByAFailedResizeAndEmptyAfterAFailedAllocation)
{
    for (const MemoryKind kind : kKinds) {
        CMemory memory;
        const std::string bytes = Fill(memory, kind, kind == MemoryKind_Inline ? 100 : 200);
        EXPECT_FALSE(memory.Reallocate(kAbsurd));
        EXPECT_FALSE(memory.Allocate(MemoryKind_Attached, 1));
        EXPECT_FALSE(memory.Assign("x", 0) || memory.Assign(nullptr, 1));
        EXPECT_EQ(BytesOf(memory), bytes);

        EXPECT_FALSE(memory.Allocate(kind, kAbsurd));
        EXPECT_EQ(memory.GetKind(), MemoryKind_None);
        EXPECT_FALSE(memory.GetData() || memory.GetSize() != 0 || memory.Reallocate(1));
    }
}

TEST_F(Memory, CopiesAndMovesEveryKind)
{
    for (const MemoryKind kind : kKinds) {
        CMemory source;
        CMemory copy;
        CMemory moved;
        const std::string bytes = Fill(source, kind, kind == MemoryKind_Inline ? 40 : 200);
        Fill(moved, MemoryKind_Callback, 1);
        EXPECT_TRUE(copy.Copy(source));
        moved.Move(source);
        EXPECT_EQ(source.GetKind(), MemoryKind_None);

        source.AllocateNew(128);
        for (const CMemory* memory : {&copy, &moved}) {
            EXPECT_EQ(memory->GetKind(), kind);
            EXPECT_EQ(BytesOf(*memory), bytes);
        }
        EXPECT_TRUE(copy.Copy(CMemory()));
        EXPECT_FALSE(copy.GetData());
    }
}

TEST_F(Memory, KeepsItsOwnBytesWhenItIsGivenThem)
{
    for (const MemoryKind kind : kKinds) {
        CMemory memory;
        const std::string bytes = Fill(memory, kind, kind == MemoryKind_Inline ? 100 : 400);
        EXPECT_TRUE(memory.Copy(memory));
        memory.Move(memory);
        EXPECT_EQ(BytesOf(memory), bytes);

        EXPECT_TRUE(memory.Assign(memory.GetData() + 1, bytes.size() - 1));
        EXPECT_EQ(BytesOf(memory), bytes.substr(1));
        EXPECT_TRUE(memory.Assign(memory.GetData() + 1, 50));
        EXPECT_EQ(BytesOf(memory), bytes.substr(2, 50));
    }
}

TEST_F(Memory, KeepsTheAllocatorThatItsBlockNeeds)
{
    CMemory memory;
    EXPECT_FALSE(memory.AllocateWithCallback(1));
    EXPECT_FALSE(memory.SetAllocator(AllocateDirty, nullptr));
    Fill(memory, MemoryKind_Callback, 1);
    EXPECT_FALSE(memory.SetAllocator(std::malloc, std::free));

    BYTE* block = memory.Detach();
    memory.Free();
    EXPECT_EQ(g_callbackBlocks, 1);
    FreeCounted(block);
}

TEST_F(Memory, NeedsNoAllocatorForSmallBlocks)
{
    CAllocationSpy spy;
    CMemory memory;
    CMemory copy;
    EXPECT_TRUE(memory.Assign("small", 5) && memory.Reallocate(128) && copy.Copy(memory));
    EXPECT_EQ(spy.GetCount(), 0U);
}

} // namespace
} // namespace vaq::test
