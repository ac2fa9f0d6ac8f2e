/*
 * Tests the memory and file streams, and the windows that an archive opens over a part of its
 * stream. A window passes its writes to the stream below and notes which of its bytes were covered
 * by writes that succeeded; IsWhollyWritten answers from that note. Two helpers drive the harder
 * cases: a stream that runs a call-back once it has taken a write, and a window over such a
 * stream. With them the tests make writes fail late, move the window, or write to it again while
 * its own write is still under way.
 */
#include "foundation/archive/qxArchiveRegion.h"
#include "tests/foundation/archive/ArchiveOver.h"
#include "tests/probes/AllocationSpy.h"

#include <algorithm>
#include <functional>
#include <random>

namespace vaq::test {
namespace {

// A memory stream that, once it has taken a write, does what the test asked for next, if anything, and answers whether
// that succeeded too.
class CStreamCallingBack final : public CObject<IByteStream>
{
public:
    bool GetSize(ULONGLONG* size) override { return m_stream->GetSize(size); }
    bool SetSize(ULONGLONG size) override { return m_stream->SetSize(size); }
    bool GetPosition(ULONGLONG* position) override { return m_stream->GetPosition(position); }
    bool SetPosition(ULONGLONG position) override { return m_stream->SetPosition(position); }
    bool Read(void* buffer, ULONGLONG count) override { return m_stream->Read(buffer, count); }

    bool Write(const void* data, ULONGLONG count) override
    {
        // The bytes are in memory before the call-back runs, so a call-back that answers false
        // makes a write that fails although its bytes arrived.
        const bool written = m_stream->Write(data, count);
        // Takes the call-back out before it runs, so that it fires once and may itself arm another
        // for a write made from inside it.
        const std::function<bool()> next = std::exchange(m_next, nullptr);
        return written && (!next || next());
    }

    void AfterNextWrite(std::function<bool()> next) { m_next = std::move(next); }

private:
    const CRefPtr<CMemoryStreamImpl> m_stream = StreamOf();
    std::function<bool()> m_next;
};

// A window of this size over such a stream.
struct WindowOver
{
    explicit WindowOver(size_t size) : archive(ArchiveMode_Store)
    {
        // The stream starts empty, so the window has to be allowed to grow it to its full size.
        EXPECT_TRUE(archive.Attach(stream) &&
                    archive.CreateSubStream(static_cast<DWORD>(size), /*allowGrow=*/true, window));
    }

    CRefPtr<CStreamCallingBack> stream = NewObject<CStreamCallingBack>();
    CStreamArchive archive;
    CRefPtr<CArchiveRegion> window;
};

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
        // Cut to 32 bits, this count would be 1 and the read would succeed.
        EXPECT_FALSE(stream->Read(text, 0x100000001));
        // Added to position 7 in 64 bits, this count wraps round to 6, so a plain comparison of
        // the end with the size would let it pass.
        EXPECT_FALSE(stream->Write(text, ~0ULL));
        EXPECT_FALSE(stream->Read(nullptr, 1) || stream->Write(nullptr, 1));
        EXPECT_FALSE(stream->GetSize(nullptr) || stream->GetPosition(nullptr));
        EXPECT_EQ(PositionOf(*stream), 7U);

        // Nothing that was cut off comes back.
        ASSERT_TRUE(stream->SetSize(6) && stream->SetSize(20) && stream->Read(text, 20));
        // The read of all 20 bytes needs no move before it, so SetSize leaves the stream at its
        // start.
        EXPECT_EQ(std::string(text, 20), "0123ab" + std::string(14, '\0'));
    }
}

TEST(Streams, OnlyAFileMayStandBeyondItsEnd)
{
    EXPECT_TRUE(NewFileStream()->SetPosition(1));

    const auto memory = StreamOf();
    char byte = 0;
    EXPECT_FALSE(memory->SetPosition(1));
    // On an empty memory stream even a read of no bytes is refused, whereas a write of none
    // succeeds with a null pointer.
    EXPECT_FALSE(memory->Read(&byte, 0));
    EXPECT_TRUE(memory->Write(nullptr, 0));
}

TEST(Streams, MemoryThatCannotGrowStaysAsItWas)
{
    const Bytes bytes(200, 7);
    const auto stream = StreamOf(bytes);
    ASSERT_TRUE(stream->SetPosition(150));

    CAllocationSpy spy;
    // The shortage lasts from the first allocation on. The 51 bytes at 150 would end at 201, one
    // past what the stream holds, so both calls have to enlarge it.
    spy.FailAt(0, Shortage::Lasting);
    const bool grew = stream->Write(bytes.data(), 51) || stream->SetSize(300);
    // The checks below allocate memory themselves, so the failures have to stop first.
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

    // A window of 20 at 90 would end at 110, past the 100 bytes held; without leave to grow it is
    // refused and the size stays.
    EXPECT_FALSE(store->CreateSubStream(20, /*allowGrow=*/false, window));
    EXPECT_EQ(SizeOf(*store.stream), 100U);

    ASSERT_TRUE(store->CreateSubStream(20, /*allowGrow=*/true, window));
    EXPECT_EQ(PositionOf(store.archive), 110U);
    const Bytes filling(20, 1);
    ASSERT_TRUE(window->Write(filling.data(), 20));
    // The stream grew by the full 20 to 120 bytes, though 10 would have been enough, so ten zero
    // bytes follow the window.
    EXPECT_EQ(BytesOf(store.stream), Bytes(90) + filling + Bytes(10));
}

TEST(Streams, AWindowKeepsWithinItsBoundsAndOutlivesItsArchive)
{
    CRefPtr<IByteStream> window;
    // The archive is a temporary that is gone after this statement, so the window has to keep the
    // stream alive by itself.
    ASSERT_TRUE(ArchiveOver(Hex("09 04 00 00 00 61 62 63 64 65 66"))->ReadStreamItem(window));

    char text[6] = {};
    EXPECT_EQ(SizeOf(*window), 4U);
    // A window has a fixed size, so even setting the size it already has is refused. Its end, 4,
    // is a valid position, but 5 is not.
    EXPECT_FALSE(window->SetSize(4) || window->SetPosition(5));
    EXPECT_FALSE(window->Write("vwxyz", 5) || window->Read(text, 5) || window->Read(nullptr, 1));
    EXPECT_TRUE(window->SetPosition(4) && window->SetPosition(1) && window->Read(text, 3));
    // The terminator comes from the zero-filled buffer, so this also shows that the refused read
    // of 5 bytes put nothing there.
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
            // The count is 0 to 8 and is cut at the window's end: at position 38 no more than 2
            // bytes are written.
            const size_t count = std::min<size_t>(random() % (filling.size() + 1), kSize - position);
            ASSERT_TRUE(window->SetPosition(position) && window->Write(filling.data(), count));
            std::fill_n(written.begin() + position, count, true);
            ASSERT_EQ(window->IsWhollyWritten(), std::ranges::all_of(written, std::identity())) << round;
        }
        EXPECT_EQ(BytesOf(store.stream), Bytes(kSize, 1));
    }
}

// Written in pieces, overlapping, empty or failing, a window is whole exactly when each of its bytes was written. A
// write that the store refuses part way covers nothing, though some of its bytes may have reached the store.
TEST(Streams, AWindowCountsOnlyTheBytesThatWritesCovered)
{
    constexpr size_t kSize = 12;
    struct Piece
    {
        size_t position, count;
        bool fails = false; // The store takes the bytes, and then answers a failure.
    };
    const struct
    {
        const char* what;
        size_t size;
        // Written in this order. The overlapping runs, for example, cover 4 to 7, 6 to 9, 2 to 4,
        // 9 to 11 and 0 to 2, which together are all twelve bytes.
        std::vector<Piece> pieces;
        bool whole;
    } cases[] = {
        {"an empty window", 0, {}, true},
        {"an empty window written with nothing", 0, {{0, 0}, {0, 0}}, true},
        {"nothing written", kSize, {{0, 0}, {5, 0}, {kSize, 0}}, false},
        {"one byte at a time, back to front",
         kSize,
         {{11, 1}, {10, 1}, {9, 1}, {8, 1}, {7, 1}, {6, 1}, {5, 1}, {4, 1}, {3, 1}, {2, 1}, {1, 1}, {0, 1}},
         true},
        {"every other byte, then the rest",
         kSize,
         {{1, 1}, {3, 1}, {5, 1}, {7, 1}, {9, 1}, {11, 1}, {0, 1}, {2, 1}, {4, 1}, {6, 1}, {8, 1}, {10, 1}},
         true},
        {"every other byte but one",
         kSize,
         {{1, 1}, {3, 1}, {5, 1}, {7, 1}, {9, 1}, {11, 1}, {0, 1}, {2, 1}, {6, 1}, {8, 1}, {10, 1}},
         false},
        {"overlapping runs", kSize, {{4, 4}, {6, 4}, {2, 3}, {9, 3}, {0, 3}}, true},
        {"a run over two others and the gaps between", kSize, {{2, 1}, {6, 1}, {10, 2}, {1, 10}, {0, 1}}, true},
        {"runs that only meet", kSize, {{8, 4}, {4, 4}, {0, 4}}, true},
        {"runs that leave a byte between", kSize, {{8, 4}, {0, 4}, {4, 3}}, false},
        {"a run again over what is written", kSize, {{0, 12}, {3, 3}, {0, 12}}, true},
        {"empty writes at the gap", kSize, {{0, 5}, {5, 0}, {6, 6}, {5, 0}}, false},
        {"the gap's write fails", kSize, {{0, 5}, {6, 6}, {5, 1, true}}, false},
        {"the gap's write fails, then comes again", kSize, {{0, 5}, {6, 6}, {5, 1, true}, {5, 1}}, true},
        {"a later run's write fails", kSize, {{8, 4, true}, {0, 8}}, false},
        {"a later run's write fails over others", kSize, {{2, 2}, {8, 2}, {1, 10, true}, {0, 4}, {4, 8}}, true},
    };
    const Bytes filling(kSize, 1);
    for (const auto& [what, size, pieces, whole] : cases) {
        WindowOver over(size);
        for (const auto& [position, count, fails] : pieces) {
            if (fails) {
                over.stream->AfterNextWrite([] { return false; });
            }
            EXPECT_TRUE(over.window->SetPosition(position) && over.window->Write(filling.data(), count) != fails)
                << what;
        }
        EXPECT_EQ(over.window->IsWhollyWritten(), whole) << what;
    }

    // Without memory to note a later run, its write fails and covers nothing.
    CAllocationSpy spy;
    ForEachAllocationFailure(spy, [&](auto arm) {
        WindowOver over(kSize);
        // Armed only once the window is built, so that the failure falls into the write.
        arm();
        // Starting at 6 leaves a gap before the run, which the window has to remember apart from
        // the bytes at its start.
        const bool later = over.window->SetPosition(6) && over.window->Write(filling.data(), 6);
        const bool failed = spy.StopFailing();
        EXPECT_TRUE(over.window->SetPosition(0) && over.window->Write(filling.data(), 6));
        // The second write covers 0 to 5, so the window is whole exactly when the first one went
        // through.
        EXPECT_EQ(over.window->IsWhollyWritten(), later);
        EXPECT_EQ(SizeOf(*over.stream), kSize);
        return failed;
    });
}

// The store may call back into the window from inside a write, and move it, or try to write it elsewhere, which is
// refused. The bytes that the outer write covered are the ones that count, wherever the window stands once the store
// returns.
TEST(Streams, AWindowThatTheStoreMovesOrWritesFromInsideAWriteCountsTheBytesWritten)
{
    constexpr size_t kSize = 10;
    const Bytes filling(kSize, 1);
    struct Piece
    {
        size_t position, count;
    };
    const struct
    {
        const char* what;
        std::vector<Piece> before;
        Piece outer;
        // Where the window stands when the store returns, unless an attempt to write inside moves
        // it further. With 0 and 1 written, an outer run of 5 to 9 and a move to 1, bytes 2 to 4
        // are still missing.
        size_t moveTo;
        std::vector<Piece> inside; // Refused from inside the outer write, after the move.
        bool whole;
        std::vector<Piece> rest; // After which it is whole.
    } cases[] = {
        {"moved back into what is written", {{0, 2}}, {5, 5}, 1, {}, false, {{2, 3}}},
        {"moved back to the end of what is written", {{0, 2}}, {5, 5}, 2, {}, false, {{2, 3}}},
        {"moved to the run's end", {}, {2, 2}, 4, {}, false, {{0, 2}, {4, 6}}},
        {"written at the start", {}, {5, 5}, 0, {{0, 3}}, false, {{0, 5}}},
        {"written at the start, up to the run", {}, {5, 5}, 0, {{0, 5}}, false, {{0, 5}}},
        {"written beyond, apart", {}, {2, 2}, 6, {{6, 2}}, false, {{0, 2}, {4, 6}}},
        {"moved on beyond the run", {}, {2, 2}, 8, {}, false, {{0, 2}, {4, 6}}},
        {"moved on beyond the run, after a later one", {{6, 1}}, {2, 2}, 9, {}, false, {{0, 2}, {4, 6}}},
    };
    for (const auto& [what, before, outer, moveTo, inside, whole, rest] : cases) {
        WindowOver over(kSize);
        CArchiveRegion& window = *over.window;
        const auto write = [&](const Piece& piece) {
            return window.SetPosition(piece.position) && window.Write(filling.data(), piece.count);
        };
        ASSERT_TRUE(std::ranges::all_of(before, write)) << what;
        // Answers true only if the move succeeds and each inside write is refused. A false would
        // make the outer write fail, so the check below covers both.
        over.stream->AfterNextWrite([&] { return window.SetPosition(moveTo) && std::ranges::none_of(inside, write); });
        EXPECT_TRUE(write(outer)) << what;
        EXPECT_EQ(window.IsWhollyWritten(), whole) << what;
        // Filling the missing bytes has to complete the window, which shows that the outer run was
        // counted where it was written.
        EXPECT_TRUE(std::ranges::all_of(rest, write) && window.IsWhollyWritten()) << what;
    }
}

// Writes from inside the store's writes, nested, failing, or writing over, beside or beyond the run of the write that
// they are inside, are refused: each byte counts exactly when a write that succeeded outside them covered it.
TEST(Streams, AWindowWrittenFromInsideItsWritesCountsExactlyTheBytesThatSucceededInCovering)
{
    constexpr size_t kSize = 10;
    const Bytes filling(kSize, 1);
    struct Step
    {
        size_t position, count;
        bool fails = false;         // The store refuses it, once its bytes and the steps inside are written.
        std::vector<Step> inside{}; // Written from inside the store's write.
    };
    const struct
    {
        const char* what;
        std::vector<Step> steps;
        const char* counted; // One letter a byte: x when counted.
    } cases[] = {
        {"the gap before the run", {{0, 2}, {5, 3, false, {{2, 3}}}}, "xx...xxx.."},
        {"over the run and beyond it", {{2, 4, false, {{3, 5}}}}, "..xxxx...."},
        {"over the run from before it", {{4, 2, false, {{2, 6}}}}, "....xx...."},
        {"from the run's start", {{4, 2, false, {{4, 4}}}}, "....xx...."},
        {"up to the run", {{5, 2, false, {{3, 2}}}}, ".....xx..."},
        {"apart beyond the run", {{1, 2, false, {{6, 2}}}}, ".xx......."},
        {"from the start up to the run", {{5, 2, false, {{0, 5}}}}, ".....xx..."},
        {"from the start past the run", {{3, 2, false, {{0, 7}}}}, "...xx....."},
        {"nothing, at the run and beyond", {{5, 2, false, {{5, 0}, {8, 0}}}}, ".....xx..."},
        {"several, the last from the start", {{8, 1, false, {{4, 1}, {6, 1}, {0, 5}}}}, "........x."},
        {"beside a run written before", {{7, 3}, {2, 2, false, {{4, 3}}}}, "..xx...xxx"},
        {"apart, three deep", {{6, 1, false, {{4, 1, false, {{2, 1, false, {{0, 1}}}}}}}}, "......x..."},
        {"meeting, three deep", {{6, 2, false, {{3, 3, false, {{1, 2, false, {{0, 1}}}}}}}}, "......xx.."},
        {"each over the last, three deep", {{1, 2, false, {{2, 2, false, {{3, 2, false, {{4, 2}}}}}}}}, ".xx......."},
        {"a write inside that fails", {{5, 2, false, {{2, 2, true}}}}, ".....xx..."},
        {"a write inside that fails over the run", {{5, 2, false, {{4, 4, true}}}}, ".....xx..."},
        {"a write that fails, with one inside", {{5, 2, true, {{1, 2}}}}, ".........."},
        {"a write that fails, with one inside over it", {{5, 2, true, {{4, 4}}}}, ".........."},
        {"a failure two deep", {{7, 1, false, {{5, 1, false, {{3, 1, true}}}}}}, ".......x.."},
        {"a failure from the start", {{6, 2, false, {{0, 7, true, {{3, 1}}}}}}, "......xx.."},
    };
    for (const auto& [what, steps, counted] : cases) {
        // Whether the byte at `probed` counts once the steps are written: written, every other byte makes it whole.
        const auto counts = [&](size_t probed) {
            // Each probe starts from a new window, because filling the other bytes spoils it for
            // the next.
            WindowOver over(kSize);
            CArchiveRegion& window = *over.window;
            std::function<void(const Step&, bool)> write = [&](const Step& step, bool inside) {
                // Set before the write so that the nested steps run while the store is still
                // inside it.
                over.stream->AfterNextWrite([&] {
                    std::ranges::for_each(step.inside, [&](const Step& next) { write(next, true); });
                    return !step.fails;
                });
                EXPECT_TRUE(window.SetPosition(step.position)) << what;
                // Only a write from outside that the store accepts succeeds; one from inside is
                // refused whatever the store would answer.
                EXPECT_EQ(window.Write(filling.data(), step.count), !step.fails && !inside) << what;
                // Clears a call-back that the store did not get to run, which would otherwise fire
                // in a later, unrelated write.
                over.stream->AfterNextWrite(nullptr);
            };
            std::ranges::for_each(steps, [&](const Step& step) { write(step, false); });
            // With the other nine bytes written, the window is whole exactly if the probed one was
            // counted before. For a run of 5 and 6 with 3 and 4 tried from inside, leaving out 4
            // gives a dot and leaving out 5 an x.
            for (size_t position = 0; position < kSize; ++position) {
                EXPECT_TRUE(position == probed || (window.SetPosition(position) && window.Write(filling.data(), 1)));
            }
            return window.IsWhollyWritten();
        };
        std::string found;
        for (size_t position = 0; position < kSize; ++position) {
            found += counts(position) ? 'x' : '.';
        }
        EXPECT_EQ(found, counted) << what;
    }
}

} // namespace
} // namespace vaq::test
