// What a host's stream may do from inside its calls besides using the window: ask where it stands and use the window
// there, or save and load whole collections through streams of its own.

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

// The window is written at its bytes 2 and 3 from inside the move of the transfer of its bytes 0 and 1, which then
// asks the stream where it stands. From inside that question, the stream uses the window once more. It answers the
// position that it found before: had that use moved it, the transfer would go on elsewhere. A move of the window alone
// moves no stream, and the transfer goes on.
TEST(CallsFromInside, ATransferFailsIfTheStreamUsesTheWindowFromInsideTheCheckOfWhereItStands)
{
    const struct
    {
        const char* what;
        std::function<bool(IByteStream& window)> inside; // From inside the check.
        bool outerWrites;
        bool done;
        const char* bytes;
    } cases[] = {
        {"a write, with the window written there",
         [](IByteStream& window) { return window.SetPosition(2) && window.Write("XY", 2); }, true, false, "<01XYnext"},
        {"a write, with the window read there",
         [](IByteStream& window) {
             BYTE bytes[2] = {};
             return window.SetPosition(2) && window.Read(bytes, 2);
         },
         true, false, "<01XYnext"},
        {"a read, with the window written there",
         [](IByteStream& window) { return window.SetPosition(2) && window.Write("XY", 2); }, false, false, "<01XYnext"},
        {"a write, with the window only moved there", [](IByteStream& window) { return window.SetPosition(4); }, true,
         true, "<ABXYnext"},
        {"a read, with the window only moved there", [](IByteStream& window) { return window.SetPosition(4); }, false,
         true, "<01XYnext"},
    };
    for (const auto& [what, inside, outerWrites, done, bytes] : cases) {
        SCOPED_TRACE(what);
        WindowOverHostStream over;
        CArchiveRegion& window = *over.window;
        over.stream->Arm(StreamCall::Move, [&] {
            const bool written = window.SetPosition(2) && window.Write("XY", 2);
            over.stream->Arm(StreamCall::Position, [&] { return inside(window); });
            return written;
        });
        Bytes read(2);
        ASSERT_TRUE(window.SetPosition(0));
        EXPECT_EQ(outerWrites ? window.Write("AB", 2) : window.Read(read.data(), 2), done);
        EXPECT_EQ(read, done && !outerWrites ? Text("01") : Bytes(2));
        EXPECT_EQ(over.stream->GetBytes(), Text(bytes));
    }
}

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
