// A host's stream that calls back into a window over it from inside its own calls, and moves it or tries to transfer
// bytes of it there, before the call that it is inside has moved its own.

#include "foundation/archive/qxArchiveRegion.h"
#include "foundation/values/qxKelKeyValueCollectionImpl.h"
#include "tests/foundation/archive/ArchiveOver.h"
#include "tests/foundation/archive/StreamCallingBackInside.h"

namespace vaq::test {
namespace {

// From inside the store's move, write or read, the window is written at its bytes 2 and 3, read there, or moved to its
// end. The write and the read are refused, the move holds. The outer transfer of the bytes 0 and 1 reaches those bytes
// alone, and leaves the window just after them.
TEST(WindowCallBacks, ATransferReachesItsOwnBytesWhateverTheStoreDoesFromInside)
{
    enum class Inside
    {
        Writes,
        Reads,
        Moves,
    };
    const struct
    {
        const char* what;
        bool outerWrites;
        StreamCall call;
        Inside inside;
        const char* bytes; // Of the whole stream, once the outer transfer is done.
    } cases[] = {
        {"a write, written from inside its move", true, StreamCall::Move, Inside::Writes, "<AB23next"},
        {"a write, read from inside its move", true, StreamCall::Move, Inside::Reads, "<AB23next"},
        {"a write, written from inside its write", true, StreamCall::Write, Inside::Writes, "<AB23next"},
        {"a write, read from inside its write", true, StreamCall::Write, Inside::Reads, "<AB23next"},
        {"a read, written from inside its move", false, StreamCall::Move, Inside::Writes, "<0123next"},
        {"a read, read from inside its move", false, StreamCall::Move, Inside::Reads, "<0123next"},
        {"a read, moved from inside its move", false, StreamCall::Move, Inside::Moves, "<0123next"},
        {"a read, written from inside its read", false, StreamCall::Read, Inside::Writes, "<0123next"},
        {"a read, read from inside its read", false, StreamCall::Read, Inside::Reads, "<0123next"},
        {"a read, moved from inside its read", false, StreamCall::Read, Inside::Moves, "<0123next"},
    };
    const auto text = [](const char* bytes, size_t count) { return Bytes(bytes, bytes + count); };
    for (const auto& [what, outerWrites, call, inside, bytes] : cases) {
        SCOPED_TRACE(what);
        const auto stream = NewObject<CStreamCallingBackInside>(text("<0123next", 9));
        CStreamArchive archive(ArchiveMode_Store);
        CRefPtr<CArchiveRegion> window;
        ASSERT_TRUE(stream->SetPosition(1) && archive.Attach(stream) &&
                    archive.CreateSubStream(4, /*allowGrow=*/false, window));

        Bytes readInside(2);
        const auto use = [&] {
            switch (inside) {
            case Inside::Writes:
                return window->SetPosition(2) && window->Write("XY", 2);
            case Inside::Reads:
                return window->SetPosition(2) && window->Read(readInside.data(), 2);
            case Inside::Moves:
                return window->SetPosition(4);
            }
            return false;
        };
        bool usedInside = false;
        stream->Arm(call, [&] {
            usedInside = use();
            return true;
        });
        Bytes readOutside(2);
        ASSERT_TRUE(window->SetPosition(0));
        EXPECT_TRUE(outerWrites ? window->Write("AB", 2) : window->Read(readOutside.data(), 2));
        EXPECT_EQ(readOutside, outerWrites ? Bytes(2) : text("01", 2));
        EXPECT_EQ(usedInside, inside == Inside::Moves);

        // Just after the outer transfer's bytes, with no more than the window's rest beyond.
        Bytes rest(3);
        EXPECT_EQ(PositionOf(*window), 2U);
        EXPECT_FALSE(window->Write("zzz", 3) || window->Read(rest.data(), 3));
        EXPECT_TRUE(window->Read(rest.data(), 2));
        EXPECT_EQ(Bytes(rest.begin(), rest.begin() + 2), text(bytes + 3, 2));
        EXPECT_EQ(stream->GetBytes(), text(bytes, 9));
    }
}

// From inside the store's move, the window is written or read at its bytes 2 and 3, and meanwhile the store fails its
// next move and answers once where the outer transfer began, or answers two positions where it does not stand. The
// outer transfer of the bytes 0 and 1 then either fails or reaches those bytes alone; nothing outside the window moves.
TEST(WindowCallBacks, ATransferKeepsToItsWindowWhenTheStoreFailsOrLiesAfterACallBack)
{
    for (const bool outerWrites : {true, false}) {
        for (const bool writesInside : {true, false}) {
            for (const bool liesTwice : {false, true}) {
                SCOPED_TRACE(testing::Message() << "outer write " << outerWrites << ", inner write " << writesInside
                                                << ", lies twice " << liesTwice);
                const auto stream =
                    NewObject<CStreamCallingBackInside>(Bytes{'<', '0', '1', '2', '3', 'n', 'e', 'x', 't'});
                CStreamArchive archive(ArchiveMode_Store);
                CRefPtr<CArchiveRegion> window;
                ASSERT_TRUE(stream->SetPosition(1) && archive.Attach(stream) &&
                            archive.CreateSubStream(4, /*allowGrow=*/false, window));
                const auto misbehave = [&] {
                    if (liesTwice) {
                        stream->AnswerOnce(0);
                        stream->Arm(StreamCall::Position, [&] {
                            stream->AnswerOnce(1);
                            return true;
                        });
                    } else {
                        stream->Arm(StreamCall::Write, [&] {
                            stream->FailNextMove();
                            stream->AnswerOnce(1);
                            return true;
                        });
                    }
                };
                stream->Arm(StreamCall::Move, [&] {
                    misbehave();
                    BYTE inside[2] = {'X', 'Y'};
                    const bool used =
                        window->SetPosition(2) && (writesInside ? window->Write(inside, 2) : window->Read(inside, 2));
                    return used || true;
                });
                Bytes read(2);
                ASSERT_TRUE(window->SetPosition(0));
                const bool done = outerWrites ? window->Write("AB", 2) : window->Read(read.data(), 2);

                const Bytes bytes = stream->GetBytes();
                EXPECT_EQ(bytes[0], '<');
                EXPECT_EQ(Bytes(bytes.begin() + 5, bytes.end()), (Bytes{'n', 'e', 'x', 't'}));
                if (done && outerWrites) {
                    EXPECT_EQ(Bytes(bytes.begin() + 1, bytes.begin() + 3), (Bytes{'A', 'B'}));
                }
                if (done && !outerWrites) {
                    EXPECT_EQ(read, (Bytes{'0', '1'}));
                }
            }
        }
    }
}

// Saves itself as four bytes in one write, through a window that it keeps, and arms its host's stream to call back
// from inside the move of that write.
class CObjectArmingItsStream final : public CObject<ISerializable>
{
public:
    using Inside = std::function<bool(IByteStream& window, IByteStream& stream)>;

    CObjectArmingItsStream(CStreamCallingBackInside* stream, Inside inside)
        : m_spStream(stream), m_inside(std::move(inside))
    {
    }

    bool GetSize(ULONGLONG* size) override
    {
        *size = 4;
        return true;
    }

    bool Save(IByteStream* window) override
    {
        if (m_spStream) {
            m_spStream->Arm(StreamCall::Move, [this, window] { return m_inside(*window, *m_spStream); });
        }
        return window->Write("WXYZ", 4);
    }

    bool Load(IByteStream* /*stream*/) override { return false; }
    bool IsDirty() override { return false; }
    bool SetDirty(bool /*dirty*/) override { return true; }

    bool GetObjectId(GUID* objectId) override
    {
        *objectId = "{5B0D2E71-3C84-4F96-A1E2-7D6C9B0A4F38}"_guid;
        return true;
    }

private:
    const CRefPtr<CStreamCallingBackInside> m_spStream;
    const Inside m_inside;
};

// A collection that holds the object and a text after it, saved into its host's stream, either writes what a plain
// save writes, or fails.
TEST(WindowCallBacks, ACollectionSavedIntoAStreamThatCallsBackWritesWhatAPlainSaveWritesOrFails)
{
    using Inside = CObjectArmingItsStream::Inside;
    const auto collectionOf = [](CStreamCallingBackInside* stream, const Inside& inside) {
        const CRefPtr<IKeyValueCollection> collection = CKeyValueCollectionImpl::Create();
        const auto object = NewObject<CObjectArmingItsStream>(stream, inside);
        EXPECT_TRUE(collection->SetObject(0, object) && collection->SetStringA(1, "text"));
        return Query<ISerializable>(collection);
    };
    const auto plain = StreamOf();
    ASSERT_TRUE(collectionOf(nullptr, nullptr)->Save(plain));
    // Its form is longer than what follows the object in the collection's.
    const CRefPtr<IKeyValueCollection> other = CKeyValueCollectionImpl::Create();
    ASSERT_TRUE(other->SetStringA(0, "a text that runs on past the end of the collection"));

    const struct
    {
        const char* what;
        Inside inside;
        bool saved;
    } cases[] = {
        {"writes the window's bytes 2 and 3",
         [](IByteStream& window, IByteStream& /*stream*/) { return window.SetPosition(2) && window.Write("YZ", 2); },
         false},
        {"reads them",
         [](IByteStream& window, IByteStream& /*stream*/) {
             BYTE bytes[2] = {};
             return window.SetPosition(2) && window.Read(bytes, 2);
         },
         false},
        {"moves the window to them", [](IByteStream& window, IByteStream& /*stream*/) { return window.SetPosition(2); },
         true},
        {"writes them, and then moves itself to its start",
         [](IByteStream& window, IByteStream& stream) {
             return window.SetPosition(2) && window.Write("YZ", 2) && stream.SetPosition(0);
         },
         false},
        {"writes them, and then moves itself back to where it stood",
         [](IByteStream& window, IByteStream& stream) {
             ULONGLONG position = 0;
             return stream.GetPosition(&position) && window.SetPosition(2) && window.Write("YZ", 2) &&
                    stream.SetPosition(position);
         },
         false},
        {"writes them, and then fails its move back and answers where it stood",
         [](IByteStream& window, IByteStream& stream) {
             auto& host = static_cast<CStreamCallingBackInside&>(stream);
             const ULONGLONG position = PositionOf(host);
             host.Arm(StreamCall::Write, [&host, position] {
                 host.FailNextMove();
                 host.AnswerOnce(position);
                 return true;
             });
             const bool written = window.SetPosition(2) && window.Write("YZ", 2);
             return written || true;
         },
         false},
        {"saves another collection into a stream of its own",
         [&](IByteStream& /*window*/, IByteStream& /*stream*/) {
             return Query<ISerializable>(other)->Save(StreamOf());
         },
         true},
        {"saves another collection into itself, from where it stands",
         [&](IByteStream& /*window*/, IByteStream& stream) { return Query<ISerializable>(other)->Save(&stream); },
         false},
        {"writes them, and saves another collection into itself from inside the question of where it stands",
         [&](IByteStream& window, IByteStream& stream) {
             static_cast<CStreamCallingBackInside&>(stream).Arm(
                 StreamCall::Position, [&] { return Query<ISerializable>(other)->Save(&stream); });
             return window.SetPosition(2) && window.Write("YZ", 2);
         },
         false},
    };
    for (const auto& [what, inside, saved] : cases) {
        SCOPED_TRACE(what);
        const auto stream = NewObject<CStreamCallingBackInside>(Bytes{});
        EXPECT_EQ(collectionOf(stream, inside)->Save(stream), saved);
        if (saved) {
            EXPECT_EQ(stream->GetBytes(), BytesOf(plain));
        }
    }
}

// The same save, through a stream that hands the questions that it can't answer on to the memory stream that it wraps,
// and through a collection that holds the object's collection, so that the object's window lies in a window over the
// host's stream. From inside the move of the object's write, the host writes the window's bytes 2 and 3, or only moves
// the window to them. The write is refused, however the stream answers or deep the window lies; the move holds.
TEST(WindowCallBacks, ASaveIntoAStreamThatCallsBackIsGuardedHoweverItAnswersOrDeepTheWindowLies)
{
    const auto collectionOf = [](CStreamCallingBackInside* stream, bool writes, bool nested) {
        const CRefPtr<IKeyValueCollection> collection = CKeyValueCollectionImpl::Create();
        const auto object = NewObject<CObjectArmingItsStream>(stream, [writes](IByteStream& window, IByteStream&) {
            return window.SetPosition(2) && (!writes || window.Write("YZ", 2));
        });
        EXPECT_TRUE(collection->SetObject(0, object) && collection->SetStringA(1, "text"));
        if (!nested) {
            return Query<ISerializable>(collection);
        }
        const CRefPtr<IKeyValueCollection> outer = CKeyValueCollectionImpl::Create();
        EXPECT_TRUE(outer->SetObject(0, collection) && outer->SetStringA(1, "after"));
        return Query<ISerializable>(outer);
    };
    for (const bool handsOnQuestions : {false, true}) {
        for (const bool nested : {false, true}) {
            for (const bool writes : {true, false}) {
                SCOPED_TRACE(testing::Message() << "hands on questions " << handsOnQuestions << ", nested " << nested
                                                << ", writes " << writes);
                const auto plain = StreamOf();
                ASSERT_TRUE(collectionOf(nullptr, writes, nested)->Save(plain));
                const auto stream = NewObject<CStreamCallingBackInside>(Bytes{});
                if (handsOnQuestions) {
                    stream->HandOnQuestions();
                }
                const bool saved = collectionOf(stream, writes, nested)->Save(stream);
                EXPECT_EQ(saved, !writes);
                if (saved) {
                    EXPECT_EQ(stream->GetBytes(), BytesOf(plain));
                }
            }
        }
    }
}

} // namespace
} // namespace vaq::test
