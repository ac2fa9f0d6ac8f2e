#include "foundation/archive/qxArchiveRegion.h"
#include "tests/foundation/archive/ArchiveOver.h"
#include "tests/probes/AllocationSpy.h"

#include <algorithm>
#include <random>

namespace vaq::test {
namespace {

TEST(Streams, BothMoveAllBytesOrNone)
{
    for (const CRefPtr<IByteStream>& stream : {CRefPtr<IByteStream>(StreamOf()), {NewFileStream()}}) {
        EXPECT_EQ(Query<IByteStream>(stream), stream);
        ASSERT_TRUE(stream->Write("0123456789", 10) && stream->SetPosition(4) && stream->Write("abcdefghij", 10));
        EXPECT_EQ(SizeOf(*stream), 14U);
        EXPECT_EQ(PositionOf(*stream), 14U);

        char text[21] = {};
        ASSERT_TRUE(stream->SetPosition(7));
        EXPECT_FALSE(stream->Read(text, 8));
        EXPECT_FALSE(stream->Read(text, 0x100000001));
        EXPECT_FALSE(stream->Write(text, ~0ULL));
        EXPECT_FALSE(stream->Read(nullptr, 1) || stream->Write(nullptr, 1));
        EXPECT_FALSE(stream->GetSize(nullptr) || stream->GetPosition(nullptr));
        EXPECT_EQ(PositionOf(*stream), 7U);

        // Nothing that was cut off comes back.
        ASSERT_TRUE(stream->SetSize(6) && stream->SetSize(20) && stream->Read(text, 20));
        EXPECT_EQ(std::string(text, 20), "0123ab" + std::string(14, '\0'));
    }
}

TEST(Streams, OnlyAFileMayStandBeyondItsEnd)
{
    EXPECT_TRUE(NewFileStream()->SetPosition(1));

    const auto memory = StreamOf();
    char byte = 0;
    EXPECT_FALSE(memory->SetPosition(1));
    EXPECT_FALSE(memory->Read(&byte, 0));
    EXPECT_TRUE(memory->Write(nullptr, 0));
}

TEST(Streams, MemoryThatCannotGrowStaysAsItWas)
{
    const Bytes bytes(200, 7);
    const auto stream = StreamOf(bytes);
    ASSERT_TRUE(stream->SetPosition(150));

    CAllocationSpy spy;
    spy.FailAt(0, Shortage::Lasting);
    const bool grew = stream->Write(bytes.data(), 51) || stream->SetSize(300);
    spy.StopFailing();

    EXPECT_FALSE(grew);
    EXPECT_EQ(BytesOf(stream), bytes);
    EXPECT_EQ(PositionOf(*stream), 150U);
}

TEST(Streams, AWindowGrowsItsStreamByItsWholeLength)
{
    ArchiveOver store(ArchiveMode_Store, Bytes(100));
    CRefPtr<CArchiveRegion> window;
    EXPECT_FALSE(store->SetPosition(101));
    ASSERT_TRUE(store->SetPosition(100) && store->SetPosition(90));

    EXPECT_FALSE(store->CreateSubStream(20, /*allowGrow=*/false, window));
    EXPECT_EQ(SizeOf(*store.stream), 100U);

    ASSERT_TRUE(store->CreateSubStream(20, /*allowGrow=*/true, window));
    EXPECT_EQ(PositionOf(store.archive), 110U);
    const Bytes filling(20, 1);
    ASSERT_TRUE(window->Write(filling.data(), 20));
    EXPECT_EQ(BytesOf(store.stream), Bytes(90) + filling + Bytes(10));
}

TEST(Streams, AWindowKeepsWithinItsBoundsAndOutlivesItsArchive)
{
    CRefPtr<IByteStream> window;
    ASSERT_TRUE(ArchiveOver(Hex("09 04 00 00 00 61 62 63 64 65 66"))->ReadStreamItem(window));

    char text[6] = {};
    EXPECT_EQ(SizeOf(*window), 4U);
    EXPECT_FALSE(window->SetSize(4) || window->SetPosition(5));
    EXPECT_FALSE(window->Write("vwxyz", 5) || window->Read(text, 5) || window->Read(nullptr, 1));
    EXPECT_TRUE(window->SetPosition(4) && window->SetPosition(1) && window->Read(text, 3));
    EXPECT_STREQ(text, "bcd");
    EXPECT_EQ(PositionOf(*window), 4U);
}

// Runs of random places and lengths, written in random order, against a note of which bytes they covered.
TEST(Streams, AWindowIsWholeOnceEachOfItsBytesWasWritten)
{
    constexpr size_t kSize = 40;
    const Bytes filling(8, 1);
    std::mt19937 random(5);
    for (int round = 0; round < 300; ++round) {
        ArchiveOver store;
        CRefPtr<CArchiveRegion> window;
        ASSERT_TRUE(store->CreateSubStream(kSize, /*allowGrow=*/true, window));
        std::vector<bool> written(kSize);
        while (!std::ranges::all_of(written, std::identity())) {
            const size_t position = random() % kSize;
            const size_t count = std::min<size_t>(random() % (filling.size() + 1), kSize - position);
            ASSERT_TRUE(window->SetPosition(position) && window->Write(filling.data(), count));
            std::fill_n(written.begin() + position, count, true);
            ASSERT_EQ(window->IsWhollyWritten(), std::ranges::all_of(written, std::identity())) << round;
        }
        EXPECT_EQ(BytesOf(store.stream), Bytes(kSize, 1));
    }
}

} // namespace
} // namespace vaq::test
