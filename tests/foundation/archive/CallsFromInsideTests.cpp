// What a host's stream may do from inside its calls besides using the window: reach itself another way, which is
// refused, or save and load whole collections through streams of its own.

#include "foundation/archive/qxArchiveRegion.h"
#include "foundation/archive/qxKelStreamArchive.h"
#include "foundation/values/qxKelKeyValueCollectionImpl.h"
#include "tests/foundation/archive/StreamCallingBackInside.h"

namespace vaq::test {
namespace {

Bytes Text(const char* text)
{
    return Bytes(text, text + std::strlen(text));
}

// A window over the bytes 1 to 4 of "<0123next" in the host's stream.
struct WindowOverHostStream
{
    WindowOverHostStream() : archive(ArchiveMode_Store)
    {
        EXPECT_TRUE(stream->SetPosition(1) && archive.Attach(stream) &&
                    archive.CreateSubStream(4, /*allowGrow=*/false, window));
    }

    CRefPtr<CStreamCallingBackInside> stream = NewObject<CStreamCallingBackInside>(Text("<0123next"));
    CStreamArchive archive;
    CRefPtr<CArchiveRegion> window;
};

CRefPtr<IKeyValueCollection> CollectionOf(const char* text)
{
    const CRefPtr<IKeyValueCollection> collection = CKeyValueCollectionImpl::Create();
    EXPECT_TRUE(collection->SetStringA(1, text));
    return collection;
}

bool Save(IBase* collection, IByteStream* stream)
{
    return Query<ISerializable>(collection)->Save(stream);
}

// From inside the move of the window's transfer of its bytes 0 and 1, the host's stream reaches itself by every way
// there is: through a sibling window, a second store over it, a store over the window or the sibling, or a save into
// another host stream that writes the window from inside its own move. Each is refused where it would reach the stream,
// and the outer transfer goes on. A save into another stream, from where nothing reaches the first, is made in full.
TEST(CallsFromInside, ATransferFromInsideACallIntoTheSameStreamIsRefusedHoweverItComes)
{
    const auto plain = StreamOf();
    ASSERT_TRUE(Save(CollectionOf("x"), plain));
    const struct
    {
        const char* what;
        std::function<bool(WindowOverHostStream& over, IByteStream& sibling)> inside;
    } cases[] = {
        {"a sibling window", [](auto& /*over*/, IByteStream& sibling) { return sibling.Write("NEXT", 4); }},
        {"a second store over it", [](auto& over, auto& /*sibling*/) { return Save(CollectionOf("x"), over.stream); }},
        {"a store over the window",
         [](auto& over, auto& /*sibling*/) {
             CStreamArchive archive(ArchiveMode_Store);
             return archive.Attach(over.window) && archive.WriteBytes("XY", 2);
         }},
        {"a load through a store over the sibling window",
         [](auto& /*over*/, IByteStream& sibling) {
             CStreamArchive archive(ArchiveMode_Load);
             BYTE bytes[2] = {};
             return archive.Attach(&sibling) && archive.ReadBytes(bytes, 2);
         }},
        {"another host stream, from inside its move",
         [&](auto& over, auto& /*sibling*/) {
             const auto other = NewObject<CStreamCallingBackInside>(Bytes{});
             bool reached = true;
             other->Arm(StreamCall::Move, [&] {
                 reached = over.window->SetPosition(2) && over.window->Write("XY", 2);
                 return true;
             });
             EXPECT_TRUE(Save(CollectionOf("x"), other));
             EXPECT_EQ(other->GetBytes(), BytesOf(plain));
             return reached;
         }},
    };
    for (const auto& [what, inside] : cases) {
        SCOPED_TRACE(what);
        WindowOverHostStream over;
        CRefPtr<CArchiveRegion> sibling;
        ASSERT_TRUE(over.archive.CreateSubStream(4, /*allowGrow=*/false, sibling));
        bool reached = true;
        over.stream->Arm(StreamCall::Move, [&] {
            reached = inside(over, *sibling);
            return true;
        });
        EXPECT_TRUE(over.window->Write("AB", 2));
        EXPECT_FALSE(reached);
        EXPECT_EQ(over.stream->GetBytes(), Text("<AB23next"));
    }
}

// Transfers through the library's own streams go unguarded, so that windows nested deep cost no more. Those through
// a host's stream are guarded, even one that hands the questions that it can't answer on to a stream of ours.
TEST(CallsFromInside, OnlyTheLibrarysOwnStreamsGoUnguarded)
{
    WindowOverHostStream over;
    CStreamArchive overMemory(ArchiveMode_Store);
    CRefPtr<CArchiveRegion> windowOverMemory;
    ASSERT_TRUE(overMemory.Attach(StreamOf()) && overMemory.CreateSubStream(4, /*allowGrow=*/true, windowOverMemory));
    const auto handingOn = NewObject<CStreamCallingBackInside>(Bytes{});
    handingOn->HandOnQuestions();
    const struct
    {
        const char* what;
        CRefPtr<IByteStream> stream;
        bool guarded;
    } cases[] = {
        {"a memory stream", StreamOf(), false},
        {"a file stream", NewFileStream(), false},
        {"a window over a memory stream", windowOverMemory, false},
        {"a window over a host's stream", over.window, false},
        {"a host's stream", over.stream, true},
        {"a host's stream that hands questions on", handingOn, true},
    };
    for (const auto& [what, stream, guarded] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(CStreamTransfer::MayCallBack(*stream), guarded);
    }
}

Bytes SavedForm(IBase* collection)
{
    const auto stream = StreamOf();
    return Save(collection, stream) ? BytesOf(stream) : Bytes{};
}

// From inside the question of what it is, which a save asks as it begins, the host's stream takes the save of another
// collection, or is moved past what it holds. The first save begins where the stream then stands, after those bytes.
TEST(CallsFromInside, ASaveBeginsWhereTheStreamStandsOnceItHasBeenAskedWhatItIs)
{
    const auto first = CollectionOf("first");
    const auto second = CollectionOf("second");
    const Bytes secondForm = SavedForm(second);
    Bytes both = secondForm;
    std::ranges::copy(SavedForm(first), std::back_inserter(both));
    const struct
    {
        const char* what;
        Bytes held;
        std::function<bool(CStreamCallingBackInside& stream)> inside;
    } cases[] = {
        {"a save of another collection", {}, [&](auto& stream) { return Save(second, &stream); }},
        {"a move past what it holds", secondForm, [&](auto& stream) { return stream.SetPosition(secondForm.size()); }},
    };
    for (const auto& [what, held, inside] : cases) {
        SCOPED_TRACE(what);
        const auto stream = NewObject<CStreamCallingBackInside>(held);
        stream->Arm(StreamCall::Question, [&stream, &inside] { return inside(*stream); });
        EXPECT_TRUE(Save(first, stream));
        EXPECT_EQ(stream->GetBytes(), both);
    }
}

Bytes AllOf(IByteStream& stream)
{
    Bytes bytes(SizeOf(stream));
    return stream.SetPosition(0) && stream.Read(bytes.data(), bytes.size()) ? bytes : Bytes{};
}

// Two saves or two loads of collections, one after the other through one stream, made from inside a move of the host's
// stream, make what they make outside any call: each leaves its stream after what it transferred.
TEST(CallsFromInside, SavesAndLoadsGoOnOneAfterAnotherThroughAStreamOfTheirOwn)
{
    const auto first = CollectionOf("first");
    const auto second = CollectionOf("second");
    CRefPtr<IKeyValueCollection> nest = CollectionOf("innermost");
    for (int level = 1; level < 100; ++level) {
        const CRefPtr<IKeyValueCollection> outer = CKeyValueCollectionImpl::Create();
        EXPECT_TRUE(outer->SetObject(0, nest));
        nest = outer;
    }
    const auto saveBoth = [](IBase* one, IBase* other, IByteStream* stream) {
        return Save(one, stream) && Save(other, stream);
    };
    const auto forms = StreamOf();
    ASSERT_TRUE(saveBoth(first, second, forms));
    const auto loadBoth = [&] {
        const auto stream = StreamOf(BytesOf(forms));
        const auto one = CollectionOf("");
        const auto other = CollectionOf("");
        const auto again = StreamOf();
        return Query<ISerializable>(one)->Load(stream) && Query<ISerializable>(other)->Load(stream) &&
                       saveBoth(one, other, again)
                   ? BytesOf(again)
                   : Bytes{};
    };
    const struct
    {
        const char* what;
        std::function<Bytes()> make; // The bytes that the saves made, or those of the loaded collections saved again.
    } cases[] = {
        {"into a memory stream",
         [&] {
             const auto stream = StreamOf();
             return saveBoth(first, second, stream) ? BytesOf(stream) : Bytes{};
         }},
        {"into a file stream",
         [&] {
             const auto stream = NewFileStream();
             return saveBoth(first, second, stream) ? AllOf(*stream) : Bytes{};
         }},
        {"of collections nested 100 deep",
         [&] {
             const auto stream = StreamOf();
             return saveBoth(nest, nest, stream) ? BytesOf(stream) : Bytes{};
         }},
        {"loads from a memory stream", loadBoth},
        {"on another thread meanwhile",
         [&] {
             const auto stream = StreamOf();
             bool saved = false;
             CBackground([&] { saved = saveBoth(first, second, stream); }).Join();
             return saved ? BytesOf(stream) : Bytes{};
         }},
    };
    for (const auto& [what, make] : cases) {
        SCOPED_TRACE(what);
        const Bytes plain = make();
        ASSERT_FALSE(plain.empty());
        WindowOverHostStream over;
        Bytes madeInside;
        over.stream->Arm(StreamCall::Move, [&] {
            madeInside = make();
            return true;
        });
        EXPECT_TRUE(over.window->Write("AB", 2));
        EXPECT_EQ(madeInside, plain);
        EXPECT_EQ(over.stream->GetBytes(), Text("<AB23next"));
    }
}

} // namespace
} // namespace vaq::test
