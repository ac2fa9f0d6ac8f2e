#include "tests/foundation/values/Values.h"
#include "tests/probes/AllocationSpy.h"

#include <random>

namespace vaq::test {
namespace {

// An id that is not built in sends the instance factory to the installation.
using CollectionArchive = InstalledTest;

CRefPtr<IIndexValueCollection> Wrap(IBase* object)
{
    const auto list = NewList();
    EXPECT_TRUE(list->AddObject(object) && list->SetCloneObjects(true));
    return list;
}

// Saves a DWord that counts the bytes after it, and then those bytes, in the way that it is told.
class CCountedBody final : public CObject<ISerializable>
{
public:
    static constexpr GUID Id = "{3F6D1A84-C2E7-4B59-8A03-7E5B9D2C4F16}"_guid;
    static constexpr BYTE Body[] = {0x61, 0x62, 0x63};

    enum class Writing
    {
        InOrder,
        CountLast,              // Writes a place for the count, the body, and then the count in its place.
        ShortThenMovesToTheEnd, // Leaves the last byte out, and writes nothing at the end.
        SkipsToTheLastByte,     // Writes the count, and then only the body's last byte.
        BackToFront,            // Writes the body's last byte, then the rest of the body, and then the count.
        BackToFrontButOne,      // Writes the body's last byte, then its first, and then the count.
    };

    explicit CCountedBody(Writing writing) : m_writing(writing) {}

    bool GetSize(ULONGLONG* size) override
    {
        *size = sizeof(DWORD) + sizeof Body;
        return true;
    }

    bool Save(IByteStream* stream) override
    {
        const DWORD count = sizeof Body;
        const DWORD place = 0;
        switch (m_writing) {
        case Writing::InOrder:
            return stream->Write(&count, sizeof count) && stream->Write(Body, sizeof Body);
        case Writing::CountLast:
            return stream->Write(&place, sizeof place) && stream->Write(Body, sizeof Body) && stream->SetPosition(0) &&
                   stream->Write(&count, sizeof count);
        case Writing::ShortThenMovesToTheEnd:
            return stream->Write(&count, sizeof count) && stream->Write(Body, sizeof Body - 1) &&
                   stream->SetPosition(sizeof count + sizeof Body) && stream->Write(Body, 0);
        case Writing::SkipsToTheLastByte:
            return stream->Write(&count, sizeof count) && WriteLastByte(*stream);
        case Writing::BackToFront:
            return WriteLastByte(*stream) && stream->SetPosition(sizeof count) &&
                   stream->Write(Body, sizeof Body - 1) && stream->SetPosition(0) &&
                   stream->Write(&count, sizeof count);
        case Writing::BackToFrontButOne:
            return WriteLastByte(*stream) && stream->SetPosition(sizeof count) && stream->Write(Body, 1) &&
                   stream->SetPosition(0) && stream->Write(&count, sizeof count);
        }
        return false;
    }

    bool Load(IByteStream* /*stream*/) override { return false; }
    bool IsDirty() override { return false; }
    bool SetDirty(bool /*dirty*/) override { return true; }

    bool GetObjectId(GUID* objectId) override
    {
        *objectId = Id;
        return true;
    }

private:
    static bool WriteLastByte(IByteStream& stream)
    {
        return stream.SetPosition(sizeof(DWORD) + sizeof Body - 1) && stream.Write(&Body[sizeof Body - 1], 1);
    }

    const Writing m_writing;
};

TEST_F(CollectionArchive, SavedForms)
{
    const auto list = NewList();
    ASSERT_TRUE(list->AddDWord(7) && list->AddDWord(9));
    EXPECT_EQ(Saved(list), Header(2) + DWordElement(0, 7) + DWordElement(1, 9));

    const auto record = NewRecord();
    ASSERT_TRUE(record->SetLong(30, 5) && record->SetObject(0, list));
    EXPECT_EQ(Saved(record), Header(2) + ObjectElement(OBJID_IndexValueCollection, Saved(list)) +
                                 Hex("03 1E 00 00 00 01 06 06 05 00 00 00"));

    ASSERT_TRUE(record->SetBool(1ULL << 32, true) && list->AddObject(StreamOf()) && record->Remove(0));
    EXPECT_EQ(Saved(record), Bytes());
    EXPECT_EQ(Saved(list), Bytes());
}

TEST_F(CollectionArchive, SizeCachingMakesASecondVersion)
{
    const auto cached = Query<ISerializable2>(NewRecord());
    const auto form = [](size_t size) {
        return Hex("06 02 00 00 00 0A 01 0A 00 0A 01 04") + LittleEndian(size) + Bytes(4) +
               Hex("06 01 00 00 00 03 00 00 00 00");
    };
    cached->SetCacheSize(true);
    EXPECT_EQ(Saved(cached), form(0));
    EXPECT_EQ(Saved(cached), form(30));
    EXPECT_FALSE(Query<ISerializable2>(CloneOf(cached))->GetCacheSize());

    const auto loaded = Query<ISerializable2>(NewRecord());
    EXPECT_TRUE(Load(loaded, form(99)) && loaded->GetCacheSize());
    EXPECT_EQ(SizeOf(*loaded), 30U);
}

// An object's window is whole once its writes have covered every byte of it, in whatever order, wherever it then
// leaves its position; the collection goes on after it. A move writes nothing, and neither does a failed allocation.
TEST_F(CollectionArchive, AnObjectMayMoveBackInItsWindowButMustWriteItAll)
{
    using enum CCountedBody::Writing;
    const Bytes form =
        LittleEndian(sizeof CCountedBody::Body) + RawBytes(CCountedBody::Body, sizeof CCountedBody::Body);
    const Bytes whole = Header(2) + ObjectElement(CCountedBody::Id, form) + DWordElement(1, 7);
    constexpr std::pair<CCountedBody::Writing, bool> kWritings[] = {
        {InOrder, true},     {CountLast, true},          {ShortThenMovesToTheEnd, false}, {SkipsToTheLastByte, false},
        {BackToFront, true}, {BackToFrontButOne, false},
    };
    CAllocationSpy spy;
    for (const auto& [writing, saves] : kWritings) {
        const auto record = NewRecord();
        ASSERT_TRUE(record->SetObject(0, NewObject<CCountedBody>(writing)->AsBase()) && record->SetDWord(1, 7));
        EXPECT_EQ(Saved(record), saves ? whole : Bytes()) << static_cast<int>(writing);

        ForEachAllocationFailure(spy, [&](auto arm) {
            const auto stream = StreamOf();
            arm();
            const bool saved = Query<ISerializable>(record)->Save(stream);
            const bool failed = spy.StopFailing();
            EXPECT_EQ(saved, saves && !failed) << static_cast<int>(writing);
            EXPECT_TRUE(!saved || BytesOf(stream) == whole) << static_cast<int>(writing);
            return failed;
        });
    }
}

TEST_F(CollectionArchive, EverythingSurvivesBothStreams)
{
    const auto source = RecordOfEverything();
    ASSERT_TRUE(source->SetAutoConvert(false) && source->SetCloneObjects(true));
    for (const CRefPtr<IByteStream>& stream : {CRefPtr<IByteStream>(StreamOf()), {NewFileStream()}}) {
        const auto loaded = NewRecord();
        ASSERT_TRUE(stream->Write("head", 4) && Query<ISerializable>(source)->Save(stream));
        ASSERT_TRUE(loaded->SetBool(99, true) && stream->SetPosition(4) && Query<ISerializable>(loaded)->Load(stream));
        EXPECT_EQ(PositionOf(*stream), SizeOf(*stream));
        EXPECT_FALSE(IsDirty(loaded));
        EXPECT_EQ(Saved(loaded), Saved(source));
    }
}

TEST_F(CollectionArchive, ALaterElementReplacesAnEarlierOne)
{
    const Bytes twice = Header(2) + DWordElement(1, 7) + DWordElement(1, 9);
    const auto list = NewList();
    const auto record = NewRecord();
    DWORD value = 0;
    ASSERT_TRUE(Load(list, twice) && Load(record, twice));
    EXPECT_TRUE(record->GetCount() == 1 && record->GetDWord(1, &value) && value == 9);
    EXPECT_EQ(Saved(list), Header(2) + Hex("03 00 00 00 00 01 00") + DWordElement(1, 9));

    EXPECT_TRUE(Load(list, Header(1) + Hex("03 00 00 00 00 01 00"))) << "No element is smaller";
}

TEST_F(CollectionArchive, WhatIsNotUnderstoodLeavesItEmpty)
{
    const Bytes refused[] = {
        Hex("06 03 00 00 00 0A 01 0A 00 06 01 00 00 00 03 00 00 00 00"),
        Hex("06 01 00 00 00 0A 01 0A 00 06 02 00 00 00 03 00 00 00 00"),
        Header(2) + DWordElement(0, 7) + DWordElement(2, 9),
        Header(1) + Hex("03 00 00 00 00 01 12"),
        Header(1) + Hex("03 00 00 00 00 01 06 03 00 00 00 00"),
        Header(1) + ObjectElement(IID_IByteStream, {}),
        Header(1) + ObjectElement(OBJID_String, Hex("06 01 00 00 00")) + Hex("06 00 00 00 00"),
        Header(MAXDWORD) + DWordElement(0, 7),
    };
    for (const Bytes& bytes : refused) {
        const auto list = ListOfEverything();
        EXPECT_FALSE(Load(list, bytes)) << &bytes - refused;
        EXPECT_EQ(list->GetCount(), 0U);
    }
}

TEST_F(CollectionArchive, LoadingRegistersTheElementObjectsAgain)
{
    ASSERT_EQ(GetInstanceFactory()->Unregister(OBJID_String), LIB_S_OK);
    EXPECT_TRUE(Load(NewList(), Saved(Wrap(CStringImpl::Create()))));
}

TEST_F(CollectionArchive, CollectionsNest128Deep)
{
    CRefPtr<IIndexValueCollection> nest = NewList();
    for (int level = 1; level < 128; ++level) {
        nest = Wrap(nest);
    }
    const Bytes form = Saved(nest);
    const auto loaded = NewList();
    EXPECT_TRUE(Load(loaded, form));
    EXPECT_EQ(Saved(CloneOf(loaded)), form);

    nest = Wrap(nest);
    ULONGLONG size = 0;
    EXPECT_FALSE(Query<ISerializable>(nest)->GetSize(&size));
    EXPECT_EQ(Saved(nest), Bytes());
    EXPECT_FALSE(CloneOf(nest));
    EXPECT_FALSE(Load(loaded, Header(1) + ObjectElement(OBJID_IndexValueCollection, form)));
    EXPECT_TRUE(Load(loaded, form)) << "The failures left the count of levels as it was";
}

TEST_F(CollectionArchive, OneThatHoldsItselfFails)
{
    const auto record = NewRecord();
    ASSERT_TRUE(record->SetObject(1, record) && record->SetObject(2, record) && record->SetCloneObjects(true));
    EXPECT_EQ(record->GetSize(1), 0U);
    EXPECT_EQ(Saved(record), Bytes());
    EXPECT_FALSE(CloneOf(record) || CopyFrom(NewRecord(), record));
    record->RemoveAll();
}

TEST_F(CollectionArchive, NestedCountsDoNotMultiplyTheMemory)
{
    Bytes form(70'000);
    for (int level = 0; level < 100; ++level) {
        form = Header(10'000) + ObjectElement(OBJID_IndexValueCollection, form);
    }
    const CAllocationSpy spy;
    EXPECT_FALSE(Load(NewList(), form));
    EXPECT_LT(spy.GetPeakBytes(), 10 * std::ssize(form));
}

TEST_F(CollectionArchive, DamagedFormsNeitherLeakNorInflate)
{
    const Bytes form = Saved(RecordOfEverything());
    ASSERT_FALSE(Load(NewList(), Header(1) + ObjectElement(IID_IByteStream, {}))); // Makes the lasting singletons.
    std::mt19937 random(3);
    size_t accepted = 0;
    const CAllocationSpy spy;

    for (size_t length = 0; length < form.size(); ++length) {
        ASSERT_FALSE(Load(NewRecord(), RawBytes(form.data(), length))) << length;
    }
    for (int round = 0; round < 5000; ++round) {
        Bytes damaged = form;
        for (int hits = 1 + round % 3; hits != 0; --hits) {
            damaged[random() % form.size()] = static_cast<BYTE>(random() % (round % 2 == 0 ? 256 : 18));
        }
        if (const auto record = NewRecord(); Load(record, damaged)) {
            ++accepted;
            ASSERT_TRUE(Load(NewRecord(), Saved(CloneOf(record)))) << round;
        }
    }
    EXPECT_GT(accepted, 500U);
    EXPECT_EQ(spy.GetBytesInUse(), 0);
    EXPECT_LT(spy.GetPeakBytes(), 32 * std::ssize(form));
}

TEST_F(CollectionArchive, LoadingSurvivesEveryFailedAllocation)
{
    const Bytes form = Saved(RecordOfEverything());
    const auto stream = StreamOf(form);
    ASSERT_TRUE(GetInstanceFactory());
    const DWORD objects = g_objectCount;
    CAllocationSpy spy;

    const size_t tried = ForEachAllocationFailure(spy, [&](auto arm) {
        const auto record = NewRecord();
        stream->SetPosition(0);
        arm();
        const bool loaded = Query<ISerializable>(record)->Load(stream);
        const bool failed = spy.StopFailing();
        EXPECT_EQ(loaded, !failed);
        EXPECT_EQ(Saved(record), loaded ? form : Header(0));
        return failed;
    });
    EXPECT_GT(tried, 60U);
    EXPECT_EQ(spy.GetBytesInUse(), 0);
    EXPECT_EQ(g_objectCount, objects);
}

} // namespace
} // namespace vaq::test
