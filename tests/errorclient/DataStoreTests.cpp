#include "errorclient/qxDataStore.h"

#include "tests/errorclient/FullDisk.h"
#include "tests/errorclient/StoreBytes.h"
#include "tests/probes/AllocationSpy.h"
#include "tests/support/Test.h"

#include <algorithm>
#include <functional>
#include <ranges>
#include <set>

namespace vaq::test {
namespace {

using Layout = std::vector<std::tuple<size_t, DWORD, DWORD>>; // Offset, capacity and used bytes of each record.

class DataStore : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(Open(CREATE_NEW)); }

    bool Open(DWORD disposition, DWORD access = GENERIC_READ | GENERIC_WRITE)
    {
        return m_store.Open(m_path.c_str(), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL);
    }

    bool OpenAs(const std::string& file)
    {
        m_store.Close();
        WriteWholeFile(m_path, file);
        return Open(OPEN_EXISTING);
    }

    std::string CloseAndRead()
    {
        EXPECT_TRUE(m_store.Close());
        return ReadWholeFile(m_path);
    }

    ULONGLONG Add(const std::string& data)
    {
        ULONGLONG offset = 0;
        EXPECT_TRUE(m_store.AddRecord(data.data(), data.size(), offset));
        return offset;
    }

    // Three records of 100 bytes, 'a', 'b' and 'c', in a file whose writer died. The data is not checksummed, so that
    // a test may give the last record slack without rewriting its data.
    struct ThreeRecords
    {
        ULONGLONG middle;
        ULONGLONG last;
        std::string file;
    };

    ThreeRecords WriteThreeRecordsOfAWriterThatDied()
    {
        m_store.DisableDataCrc();
        Add(Bytes(100, 'a'));
        const ULONGLONG middle = Add(Bytes(100, 'b'));
        const ULONGLONG last = Add(Bytes(100, 'c'));
        std::string file = CloseAndRead();
        Poke<ULONGLONG>(file, 8, 0);
        return {middle, last, file};
    }

    ULONGLONG Update(ULONGLONG offset, const std::string& data)
    {
        EXPECT_TRUE(m_store.UpdateRecord(offset, data.data(), data.size()));
        return offset;
    }

    std::optional<std::string> Read(ULONGLONG offset)
    {
        DWORD size = 0;
        m_store.GetRecordSize(offset, size);
        std::string data(size, '\0');
        return m_store.ReadRecord(offset, data.data(), size) ? std::optional(data) : std::nullopt;
    }

    // Also checks that the records fill the file, and that each knows the one before it.
    Layout GetLayout()
    {
        const std::string file = ReadWholeFile(m_path);
        Layout layout;
        size_t previous = 0;
        size_t end = 72;
        for (const size_t at : FindRecords(file)) {
            EXPECT_EQ(Peek<ULONGLONG>(file, at + 16), std::exchange(previous, at));
            layout.emplace_back(at, Peek(file, at + 24), Peek(file, at + 28));
            end = at + 40 + Peek(file, at + 24);
        }
        EXPECT_EQ(end, file.size());
        return layout;
    }

    static std::string Bytes(size_t size, char letter = 'x') { return std::string(size, letter); }

    // Deletes every record in use from the last, each of which must let itself be deleted, and so leaves no records.
    void DeleteAll()
    {
        const std::string file = ReadWholeFile(m_path);
        std::vector<size_t> used;
        std::ranges::copy_if(FindRecords(file), std::back_inserter(used),
                             [&](size_t at) { return Peek(file, at + 28); });
        for (const size_t at : std::views::reverse(used)) {
            ASSERT_TRUE(m_store.DeleteRecord(at)) << "Record " << at;
        }
        EXPECT_EQ(CloseAndRead().size(), 72);
    }

    const std::wstring m_path = GetSandbox() + L"\\records.dat";
    CDataStore m_store;
};

TEST_F(DataStore, WritesTheHeadersOfTheFormat)
{
    std::string expected(72, '\0');
    Poke(expected, 0, 0xE784E891);
    Poke(expected, 4, 1);
    Poke(expected, 16, 40);
    ResealRecordFile(expected, {});
    EXPECT_EQ(ReadWholeFile(m_path), expected);

    const std::string userHeader(40, 'u');
    ASSERT_TRUE(m_store.WriteUserHeader(userHeader.data()));
    EXPECT_EQ(Add("123456789"), 72);
    expected.replace(32, 40, userHeader + std::string(40, '\0') + "123456789");
    const std::pair<size_t, DWORD> fields[] = {
        {8, 121},          {20, Crc32(userHeader.data(), 40)}, {72, 0xE4356F7C}, {76, 1}, {80, 72}, {96, 9}, {100, 9},
        {104, 0xCBF43926},
    };
    for (const auto& [at, value] : fields) {
        Poke(expected, at, value);
    }
    ResealRecordFile(expected, {72});
    EXPECT_EQ(CloseAndRead(), expected);
}

TEST_F(DataStore, PutsANewRecordIntoTheSmallestSpaceThatFits)
{
    for (const size_t size : {300, 10, 100, 10, 141, 10}) {
        Add(Bytes(size));
    }
    Update(72, Bytes(100));    // Offers 160.
    m_store.DeleteRecord(462); // Offers 100.
    Update(652, Bytes(100));   // Offers 1.

    EXPECT_EQ(Add(Bytes(100)), 462);
    EXPECT_EQ(Add(Bytes(1)), 792);
    EXPECT_EQ(Add(Bytes(120)), 212); // Leaves a slack of 40, which is of no use.
    EXPECT_EQ(Add(Bytes(1)), 883);
    EXPECT_EQ(GetLayout(), (Layout{{72, 100, 100},
                                   {212, 160, 120},
                                   {412, 10, 10},
                                   {462, 100, 100},
                                   {602, 10, 10},
                                   {652, 100, 100},
                                   {792, 1, 1},
                                   {833, 10, 10},
                                   {883, 1, 1}}));
}

TEST_F(DataStore, MergesFreeSpaceAndCutsItOffTheEnd)
{
    for (int i = 0; i < 5; ++i) {
        Add(Bytes(60));
    }
    m_store.DeleteRecord(172);
    m_store.DeleteRecord(372);
    m_store.DeleteRecord(272);
    EXPECT_EQ(GetLayout(), (Layout{{72, 60, 60}, {172, 260, 0}, {472, 60, 60}}));

    EXPECT_EQ(Update(72, Bytes(61)), 172);
    EXPECT_EQ(GetLayout(), (Layout{{72, 60, 0}, {172, 260, 61}, {472, 60, 60}}));
    m_store.DeleteRecord(472);
    EXPECT_EQ(GetLayout(), (Layout{{72, 60, 0}, {172, 61, 61}}));
    m_store.DeleteRecord(172);
    EXPECT_EQ(GetLayout(), Layout{});
}

TEST_F(DataStore, AppendsBehindTheRealLastRecord)
{
    Add(Bytes(200));
    std::string file = CloseAndRead() + "?"; // A writer died with one byte of a header written.
    Poke<ULONGLONG>(file, 8, 0);
    Poke<DWORD>(file, 100, 50); // The last record has slack.
    Poke(file, 104, Crc32(&file[112], 50));
    ResealRecordFile(file, {72});
    ASSERT_TRUE(OpenAs(file));

    Add(Bytes(110));
    Add(Bytes(5));
    EXPECT_EQ(GetLayout(), (Layout{{72, 50, 50}, {162, 110, 110}, {312, 5, 5}}));
}

TEST_F(DataStore, TakesNoHarmFromAStaleOffset)
{
    for (int i = 0; i < 3; ++i) {
        Add(Bytes(60));
    }
    m_store.DeleteRecord(72);
    m_store.DeleteRecord(172);
    EXPECT_FALSE(m_store.DeleteRecord(172));
    EXPECT_EQ(Add(Bytes(60)), 72);
}

TEST_F(DataStore, SaysWhyItRefuses)
{
    const auto errorOf = [&](bool succeeded) { return succeeded ? ERROR_SUCCESS : m_store.GetLastError(); };
    ULONGLONG free = Add(Bytes(4));
    const ULONGLONG used = Add(Bytes(4));
    m_store.DeleteRecord(free);

    char buffer[8];
    DWORD size = 1;
    ULONGLONG offset = 0;
    EXPECT_EQ(errorOf(m_store.GetRecordSize(free, size)), ERROR_SUCCESS);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(errorOf(m_store.GetRecordSize(0, size)), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(errorOf(m_store.GetRecordSize(~0ULL - 8, size)), ERROR_FILE_CORRUPT);
    EXPECT_EQ(errorOf(m_store.AddRecord(buffer, 0, offset)), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(errorOf(m_store.ReadRecord(free, buffer, 1)), ERROR_FILE_CORRUPT);
    EXPECT_EQ(errorOf(m_store.ReadRecord(used, buffer, 5)), ERROR_FILE_CORRUPT);
    EXPECT_EQ(errorOf(m_store.UpdateRecord(free, "a", 1)), ERROR_FILE_CORRUPT);
    EXPECT_EQ(errorOf(Open(6)), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(errorOf(Open(CREATE_NEW)), ERROR_FILE_EXISTS);
    ASSERT_TRUE(Open(OPEN_ALWAYS, GENERIC_READ));
    EXPECT_EQ(Read(used), Bytes(4));
    EXPECT_EQ(errorOf(m_store.DeleteRecord(used)), ERROR_ACCESS_DENIED);
}

TEST_F(DataStore, RefusesAnyChangeToAClosedFileAndLeavesItAsItWas)
{
    Add("first");
    Add("second");
    const std::string unclosed = ReadWholeFile(m_path);
    const std::string sound = CloseAndRead();
    std::vector damaged = {sound + "?", sound.substr(0, 117), sound.substr(0, 31)};
    for (size_t at = 0; at < sound.size(); ++at) {
        damaged.emplace_back(sound)[at] ^= 0x10;
    }
    for (const std::string& file : damaged) {
        EXPECT_FALSE(OpenAs(file));
        EXPECT_EQ(m_store.GetLastError(), ERROR_FILE_CORRUPT);
        EXPECT_FALSE(m_store.IsOpen());
        ASSERT_EQ(ReadWholeFile(m_path), file);
    }
    EXPECT_TRUE(OpenAs(unclosed));
}

TEST_F(DataStore, SurvivesDamageBehindRepairedChecksums)
{
    for (int i = 0; i < 5; ++i) {
        Add(Bytes(100));
    }
    Update(72, Bytes(10));
    m_store.DeleteRecord(352);
    const std::string sound = CloseAndRead();
    const std::vector<size_t> records = FindRecords(sound);

    std::mt19937 random(1);
    size_t opened = 0;
    for (int round = 0; round < 1000; ++round) {
        std::string file = sound;
        Damage(file, round % 5 == 0 ? 0 : records[random() % records.size()], 32, random);
        ResealRecordFile(file, records);
        if (OpenAs(file)) {
            ++opened;
            const std::optional<std::string> bystander = Read(212);
            m_store.DeleteRecord(632);
            m_store.DeleteRecord(492);
            Add(Bytes(30));
            ASSERT_TRUE(!bystander || Read(212) == bystander) << "Round " << round;
        }
    }
    EXPECT_GT(opened, 0);
}

// The records that an operation is not about, each with its data.
using Bystanders = std::map<ULONGLONG, std::string>;

struct Rearrangement
{
    const char* name;
    std::function<Bystanders()> setUp;
    std::function<bool()> run;
    Layout after; // When no write fails.
};

// Each write of each rearrangement fails in turn, as on a full disk. The file is then used, opened again, and emptied.
TEST_F(DataStore, StaysWholeWhicheverWriteOfARearrangementFails)
{
    const auto keep = [&](std::initializer_list<ULONGLONG> offsets) {
        Bystanders kept;
        for (const ULONGLONG at : offsets) {
            kept[at] = Read(at).value_or("");
        }
        return kept;
    };
    const auto add = [&](std::initializer_list<size_t> sizes) {
        for (const size_t size : sizes) {
            Add(Bytes(size, static_cast<char>('a' + size % 26)));
        }
    };
    const auto update = [&](ULONGLONG at, size_t size) { return m_store.UpdateRecord(at, Bytes(size).data(), size); };
    const auto remove = [&](ULONGLONG at) { return m_store.DeleteRecord(at); };
    const Rearrangement rearrangements[] = {
        {"splits a record's slack",
         [&] { return add({300, 60}), update(72, 100), keep({72, 412}); },
         [&] {
             ULONGLONG at = 0;
             return m_store.AddRecord("new", 3, at);
         },
         {{72, 100, 100}, {212, 160, 3}, {412, 60, 60}}},
        {"absorbs the free record behind",
         [&] { return add({60, 61, 62, 63}), remove(273), keep({72, 375}); },
         [&] { return remove(172); },
         {{72, 60, 60}, {172, 163, 0}, {375, 63, 63}}},
        {"merges into the free record before",
         [&] { return add({60, 61, 62, 63}), remove(172), keep({72, 375}); },
         [&] { return remove(273); },
         {{72, 60, 60}, {172, 163, 0}, {375, 63, 63}}},
        {"takes over the slack before",
         [&] { return add({300, 60, 61}), update(72, 100), keep({72, 512}); },
         [&] { return remove(412); },
         {{72, 100, 100}, {212, 260, 0}, {512, 61, 61}}},
        {"takes over a slack before too small for a header",
         [&] { return add({60, 61, 62}), update(72, 50), keep({72, 273}); },
         [&] { return remove(172); },
         {{72, 50, 50}, {162, 71, 0}, {273, 62, 62}}},
        {"takes over a byte of slack before",
         [&] { return add({60, 61, 62}), update(72, 59), keep({72, 273}); },
         [&] { return remove(172); },
         {{72, 59, 59}, {171, 62, 0}, {273, 62, 62}}},
        {"takes over a small slack before and cuts it off the end",
         [&] { return add({60, 61}), update(72, 30), keep({72}); },
         [&] { return remove(172); },
         {{72, 30, 30}}},
        {"cuts the slack off the end",
         [&] { return add({60, 300}), keep({72}); },
         [&] { return update(172, 5); },
         {{72, 60, 60}, {172, 5, 5}}},
        {"cuts the last record and the slack before off",
         [&] { return add({300, 60}), update(72, 100), keep({72}); },
         [&] { return remove(412); },
         {{72, 100, 100}}},
        {"moves a record that outgrew its place",
         [&] { return add({60, 61}), keep({172}); },
         [&] { return update(72, 80); },
         {{72, 60, 0}, {172, 61, 61}, {273, 80, 80}}},
    };
    // As the report's store runs it. With data checksums, a rewrite in place whose data is not written leaves one that
    // does not match, and Open refuses the file for it.
    m_store.DisableDataCrc();
    const CFullDisk disk;
    for (const Rearrangement& rearrangement : rearrangements) {
        bool succeeded = false;
        for (int write = 0; !succeeded && write < 20; ++write) {
            // Used at once, or first emptied from the end, which follows every link back.
            for (const bool addsAtOnce : {true, false}) {
                SCOPED_TRACE(testing::Message() << "It " << rearrangement.name << "; write " << write << " fails"
                                                << (addsAtOnce ? "; a record is added" : ""));
                m_store.Close();
                DeleteFileW(m_path.c_str());
                ASSERT_TRUE(Open(CREATE_NEW));
                Bystanders kept = rearrangement.setUp();
                disk.FailAfter(write);
                succeeded = rearrangement.run();
                disk.FailAfter(-1);
                EXPECT_TRUE(!succeeded || GetLayout() == rearrangement.after);
                if (addsAtOnce) {
                    kept[Add(Bytes(100, '+'))] = Bytes(100, '+');
                }
                m_store.Close();
                if (!Open(OPEN_EXISTING)) {
                    ADD_FAILURE() << "The file no longer opens";
                    break;
                }
                for (const auto& [at, data] : kept) {
                    EXPECT_EQ(Read(at), data) << "Record " << at;
                }
                DeleteAll();
                EXPECT_TRUE(Open(OPEN_EXISTING));
            }
        }
        EXPECT_TRUE(succeeded) << rearrangement.name;
    }
}

// A rearrangement that fails part of the way may leave the record after it linked back to one further back. That one
// may then be merged away, or moved, by operations that succeed, and the record must still let itself be changed.
TEST_F(DataStore, ChangesARecordWhoseLinkBackNamedARecordThatHasGone)
{
    const auto updateTo = [&](ULONGLONG at, size_t size) { return m_store.UpdateRecord(at, Bytes(size).data(), size); };
    const std::function<bool()> removals[] = {
        [&] { return m_store.DeleteRecord(72); }, // Takes the record in the middle into the free record before.
        [&] { return updateTo(72, 10); },         // Moves the freed record in the middle back over the slack.
    };
    const CFullDisk disk;
    for (const auto& removal : removals) {
        m_store.Close();
        DeleteFileW(m_path.c_str());
        ASSERT_TRUE(Open(CREATE_NEW));
        Add(Bytes(60, 'q'));
        Add(Bytes(300, 'b'));
        const ULONGLONG last = Add(Bytes(61, 'n'));
        ASSERT_TRUE(updateTo(172, 100));
        disk.FailAfter(3); // The new record's data, its header and the shrunk record go; the last one keeps its link.
        ULONGLONG added = 0;
        EXPECT_FALSE(m_store.AddRecord("new", 3, added));
        disk.FailAfter(-1);
        ASSERT_TRUE(removal() && m_store.DeleteRecord(172));
        EXPECT_TRUE(updateTo(last, 1)) << m_store.GetLastError();
        EXPECT_TRUE(m_store.DeleteRecord(last)) << m_store.GetLastError();
        ASSERT_TRUE(Open(OPEN_EXISTING));
        DeleteAll();
        ASSERT_TRUE(Open(OPEN_EXISTING));
    }
}

// A header sealed by the numbers of the format, that a test puts where it likes.
std::string RecordHeaderAt(size_t at, size_t previous, DWORD capacity, DWORD used)
{
    std::string header(40, '\0');
    Poke(header, 0, 0xE4356F7C);
    Poke(header, 4, 1);
    Poke<ULONGLONG>(header, 8, at);
    Poke<ULONGLONG>(header, 16, previous);
    Poke(header, 24, capacity);
    Poke(header, 28, used);
    Reseal(header, 0, 40, 36);
    return header;
}

// Only the chain says which record is before: wherever a damaged link back goes, a change of the record writes into no
// other, and the link is made right as the record's header is written.
TEST_F(DataStore, ChangesNoRecordThatALinkBackLeadsToOutsideTheChain)
{
    Add(Bytes(200, 'a'));                          // 72, with its data at 112.
    const ULONGLONG middle = Add(Bytes(100, 'b')); // 312
    const ULONGLONG last = Add(Bytes(100, 'c'));   // 452
    const std::string sound = CloseAndRead();

    // Where the middle record's link back goes, and what lies there.
    const std::tuple<const char*, size_t, std::string> links[] = {
        {"a free header in the data before", 172, RecordHeaderAt(172, 72, 100, 0)},
        {"a used header with slack in the data before", 172, RecordHeaderAt(172, 72, 100, 50)},
        {"a header of the data before, not adjoining", 132, RecordHeaderAt(132, 72, 100, 0)},
        {"the file's header", 8, ""},
        {"the file's start", 32, ""},
        {"no record", 0, ""},
        {"the record before", 72, ""},
    };
    const std::function<bool(ULONGLONG)> changes[] = {
        [&](ULONGLONG at) { return m_store.DeleteRecord(at); },
        [&](ULONGLONG at) { return m_store.UpdateRecord(at, "b", 1); },
    };
    for (const auto& [name, link, content] : links) {
        SCOPED_TRACE(name);
        std::string file = sound;
        file.replace(link, content.size(), content);
        Poke(file, 72 + 32, Crc32(&file[112], 200));
        Poke<ULONGLONG>(file, middle + 16, link);
        ResealRecordFile(file, {72, middle});
        for (const auto& change : changes) {
            ASSERT_TRUE(OpenAs(file));
            EXPECT_TRUE(change(middle));
            EXPECT_EQ(Read(72), file.substr(112, 200));
            const std::string changed = CloseAndRead();
            EXPECT_EQ(Peek<ULONGLONG>(changed, middle + 16), 72);
            EXPECT_EQ(changed.substr(32, middle - 32), file.substr(32, middle - 32)) << "Only the record may change";
            EXPECT_EQ(changed.substr(last), file.substr(last));
            ASSERT_TRUE(Open(OPEN_EXISTING));
            DeleteAll();
        }
    }
}

// Only the chain says where records are: a header in another record's data, or one that was merged away, is none.
TEST_F(DataStore, ChangesOnlyRecordsOfTheChain)
{
    const ULONGLONG first = Add(Bytes(200, 'a'));
    const ULONGLONG merged = Add(Bytes(100, 'b'));
    Add(Bytes(100, 'c'));
    m_store.DeleteRecord(merged);
    m_store.DeleteRecord(first); // Absorbs the record behind; its header stays where it was.
    std::string file = CloseAndRead();
    file.replace(452 + 40 + 20, 40, RecordHeaderAt(512, 452, 40, 40));
    Poke(file, 452 + 32, Crc32(&file[492], 100));
    ResealRecordFile(file, {72, 452});
    ASSERT_TRUE(OpenAs(file));

    for (const ULONGLONG at : {merged, ULONGLONG{512}}) {
        DWORD used = 0;
        EXPECT_FALSE(m_store.GetRecordSize(at, used)) << at;
        ULONGLONG moved = at;
        EXPECT_FALSE(m_store.UpdateRecord(moved, "x", 1)) << at;
        EXPECT_FALSE(m_store.DeleteRecord(at)) << at;
    }
    EXPECT_EQ(Read(452), file.substr(492, 100));
    m_store.Close();
    EXPECT_EQ(ReadWholeFile(m_path).substr(32), file.substr(32));
}

// Half of the operations find no memory, which may cost the file some space but none of its data.
TEST_F(DataStore, AgreesWithAModelThroughRandomUse)
{
    CAllocationSpy spy;
    std::mt19937 random(2);
    std::map<ULONGLONG, std::string> model;
    for (int step = 0; step < 4000 && !HasFailure(); ++step) {
        const std::string data = RandomBytes(1 + random() % (step % 2 ? 60 : 400), random);
        const bool adds = random() % 30 >= model.size();
        ULONGLONG offset = adds ? 0 : model.extract(std::next(model.begin(), random() % model.size())).key();

        spy.FailAt(random() % 2 ? 0 : 100, Shortage::Lasting);
        const bool deletes = !adds && random() % 2 == 0;
        const bool succeeded = adds      ? m_store.AddRecord(data.data(), data.size(), offset)
                               : deletes ? m_store.DeleteRecord(offset)
                                         : m_store.UpdateRecord(offset, data.data(), data.size());
        spy.StopFailing();
        ASSERT_TRUE(succeeded && (deletes || model.emplace(offset, data).second)) << "Step " << step;

        ASSERT_TRUE(random() % 40 != 0 || Open(OPEN_EXISTING));
        if (step % 10 == 0) {
            std::map<ULONGLONG, std::string> stored;
            for (const auto& [at, capacity, used] : GetLayout()) {
                if (used != 0) {
                    stored[at] = Read(at).value_or("");
                }
            }
            ASSERT_EQ(stored, model) << "Step " << step;
        }
    }
    for (const auto& [offset, data] : model) {
        EXPECT_TRUE(m_store.DeleteRecord(offset));
    }
    EXPECT_EQ(CloseAndRead().size(), 72);
}

// A quarter of the operations meet a full disk, another quarter no memory. Those that fail may cost their own record,
// and no other; every record stays one that can be changed, and the file opens.
TEST_F(DataStore, KeepsTheOtherRecordsThroughFailingWritesAndShortMemory)
{
    m_store.DisableDataCrc(); // A rewrite in place whose data is not written would leave a checksum that fails.
    CAllocationSpy spy;
    const CFullDisk disk;
    std::mt19937 random(7);
    std::map<ULONGLONG, std::string> model;
    std::set<ULONGLONG> headers; // Every offset that a header of the chain has had.
    for (int step = 0; step < 3000 && !HasFailure(); ++step) {
        const std::string data = RandomBytes(1 + random() % (step % 2 ? 60 : 400), random);
        const bool adds = random() % 30 >= model.size();
        ULONGLONG offset = adds ? 0 : model.extract(std::next(model.begin(), random() % model.size())).key();
        const bool deletes = !adds && random() % 2 == 0;

        const unsigned shortage = random() % 4;
        disk.FailAfter(shortage == 0 ? static_cast<int>(random() % 8) : -1);
        if (shortage == 1) {
            spy.FailAt(random() % 40, random() % 2 ? Shortage::Lasting : Shortage::Once);
        }
        const bool succeeded = adds      ? m_store.AddRecord(data.data(), data.size(), offset)
                               : deletes ? m_store.DeleteRecord(offset)
                                         : m_store.UpdateRecord(offset, data.data(), data.size());
        disk.FailAfter(-1);
        spy.StopFailing();
        ASSERT_TRUE(succeeded || shortage == 0) << "Step " << step;
        ASSERT_TRUE(!succeeded || deletes || model.emplace(offset, data).second) << "Step " << step;

        ASSERT_TRUE(random() % 20 != 0 || Open(OPEN_EXISTING)) << "Step " << step;
        for (auto record = model.begin(); step % 10 == 0 && record != model.end(); ++record) {
            ASSERT_EQ(Read(record->first), record->second) << "Step " << step << ", record " << record->first;
        }
        // Where a header was, one that was merged away or moved may still lie. It is none of the chain.
        const std::vector<size_t> chain = FindRecords(ReadWholeFile(m_path));
        headers.insert(chain.begin(), chain.end());
        for (auto at = headers.begin(); step % 10 == 0 && at != headers.end(); ++at) {
            DWORD used = 0;
            ASSERT_EQ(m_store.GetRecordSize(*at, used), std::ranges::find(chain, *at) != chain.end())
                << "Step " << step << ", offset " << *at;
        }
    }
    DeleteAll(); // Also the records that failed operations left.
}

// The file's end behind the last record: a byte that a writer left, or slack too small for a header. Each write of an
// operation fails in turn, and so does the cut of the file, which a file mapped elsewhere refuses. The file then opens
// with the records that the operation was not about.
TEST_F(DataStore, KeepsAFileWhoseEndIsNotTheLastRecordsWholeWhateverFails)
{
    auto [middle, last, sound] = WriteThreeRecordsOfAWriterThatDied();
    std::string slack = sound;
    Poke<DWORD>(slack, last + 28, 80);
    ResealRecordFile(sound, {});
    ResealRecordFile(slack, {last});
    const std::pair<const char*, std::string> files[] = {
        {"a stray byte", sound + "?"}, {"small slack", slack}, {"small slack and a stray byte", slack + "?"}};
    const auto update = [&](size_t size) {
        return [&, size] {
            ULONGLONG at = last;
            return m_store.UpdateRecord(at, Bytes(size).data(), size);
        };
    };
    const std::pair<const char*, std::function<bool()>> operations[] = {
        {"deletes the last record", [&] { return m_store.DeleteRecord(last); }},
        {"deletes the middle record", [&] { return m_store.DeleteRecord(middle); }},
        {"leaves a byte of slack", update(99)},
        {"leaves slack for an empty record", update(60)},
        {"leaves slack too small for a header", update(79)},
        {"fills the last record", update(100)},
        {"moves the last record", update(101)},
        {"adds a record",
         [&] {
             ULONGLONG at = 0;
             return m_store.AddRecord("new", 3, at);
         }},
    };
    const CFullDisk disk;
    for (const auto& [fileName, file] : files) {
        for (const auto& [operation, run] : operations) {
            for (int write = -1; write < 8; ++write) {
                SCOPED_TRACE(testing::Message()
                             << "With " << fileName << ", it " << operation << "; "
                             << (write < 0 ? "the cut" : "write " + std::to_string(write)) << " fails");
                ASSERT_TRUE(OpenAs(file));
                std::optional<CImportHook> uncut;
                if (write < 0) {
                    uncut.emplace(
                        GetThisModule(), "SetEndOfFile", +[](HANDLE) {
                            SetLastError(ERROR_USER_MAPPED_FILE);
                            return FALSE;
                        });
                }
                disk.FailAfter(write);
                run();
                disk.FailAfter(-1);
                uncut.reset();
                ULONGLONG added = 0;
                EXPECT_TRUE(m_store.AddRecord("added", 5, added));
                m_store.Close();
                ASSERT_TRUE(Open(OPEN_EXISTING)) << "The file no longer opens";
                EXPECT_EQ(Read(72), Bytes(100, 'a'));
                EXPECT_EQ(Read(added), "added");
            }
        }
    }
}

// Fails one cut of the file, counted from when it is made, as a file mapped elsewhere refuses it.
class CUncutFile
{
public:
    explicit CUncutFile(int cut) : m_hook(GetThisModule(), "SetEndOfFile", Cut) { s_cutsLeft = cut; }

private:
    static BOOL WINAPI Cut(HANDLE file)
    {
        if (s_cutsLeft >= 0 && s_cutsLeft-- == 0) {
            SetLastError(ERROR_USER_MAPPED_FILE);
            return FALSE;
        }
        return REAL("kernel32", SetEndOfFile)(file);
    }

    static inline std::atomic<int> s_cutsLeft;
    CImportHook m_hook;
};

// The last record's slack about the size of a header, with or without a byte behind it. Each write fails in turn, and
// so does each cut of the file alone, which leaves the writes before it done. The file then opens with every record
// that the operation was not about. A change of the last record that succeeds leaves it no slack that a cut would
// take, and the file at most one byte behind it.
TEST_F(DataStore, KeepsAFileWhoseLastRecordHasSlackWholeWhicheverCutFails)
{
    const auto [middle, last, sound] = WriteThreeRecordsOfAWriterThatDied();
    const auto update = [&](ULONGLONG record, size_t size) {
        return [&, record, size] {
            ULONGLONG at = record;
            return m_store.UpdateRecord(at, Bytes(size, 'u').data(), size);
        };
    };
    // Each with the records that it leaves as they were.
    const std::tuple<const char*, std::function<bool()>, std::vector<ULONGLONG>> operations[] = {
        {"deletes the last record", [&] { return m_store.DeleteRecord(last); }, {middle}},
        {"deletes the middle record", [&] { return m_store.DeleteRecord(middle); }, {last}},
        {"leaves the last record a byte of slack", update(last, 99), {middle}},
        {"leaves the last record slack for an empty record", update(last, 60), {middle}},
        {"leaves the last record slack for a record", update(last, 59), {middle}},
        {"moves the last record", update(last, 101), {middle}},
        {"adds a record",
         [&] {
             ULONGLONG at = 0;
             return m_store.AddRecord("new", 3, at);
         },
         {middle, last}},
    };
    const CFullDisk disk;
    for (const DWORD slack : {1, 2, 39, 40, 41, 45}) {
        std::string slackFile = sound;
        Poke<DWORD>(slackFile, last + 28, 100 - slack);
        ResealRecordFile(slackFile, {last});
        for (const bool stray : {false, true}) {
            const std::string file = stray ? slackFile + "?" : slackFile;
            for (const auto& [operation, run, kept] : operations) {
                for (int failure = -4; failure < 6; ++failure) {
                    SCOPED_TRACE(testing::Message() << "With a slack of " << slack << (stray ? " and a stray byte" : "")
                                                    << ", it " << operation << "; "
                                                    << (failure < -1 ? "cut " + std::to_string(-2 - failure)
                                                                     : "write " + std::to_string(failure))
                                                    << " fails");
                    ASSERT_TRUE(OpenAs(file));
                    std::optional<CUncutFile> uncut;
                    if (failure < -1) {
                        uncut.emplace(-2 - failure);
                    }
                    disk.FailAfter(failure);
                    const bool succeeded = run();
                    disk.FailAfter(-1);
                    uncut.reset();
                    m_store.Close();
                    const std::string changed = ReadWholeFile(m_path);
                    const std::vector<size_t> chain = FindRecords(changed);
                    if (succeeded && failure == -1 &&
                        (chain.back() != last || Peek(changed, last + 28) != 100 - slack)) {
                        const size_t end = chain.back() + 40 + Peek(changed, chain.back() + 24);
                        const DWORD tailSlack = Peek(changed, chain.back() + 24) - Peek(changed, chain.back() + 28);
                        EXPECT_TRUE(tailSlack == 0 || (tailSlack > 1 && tailSlack < 40)) << tailSlack;
                        EXPECT_LE(changed.size() - end, 1U);
                    }
                    ASSERT_TRUE(Open(OPEN_EXISTING)) << "The file no longer opens";
                    EXPECT_EQ(Read(72), Bytes(100, 'a'));
                    for (const ULONGLONG at : kept) {
                        EXPECT_EQ(Read(at), at == last ? Bytes(100 - slack, 'c') : Bytes(100, 'b')) << "Record " << at;
                    }
                    ULONGLONG added = 0;
                    EXPECT_TRUE(m_store.AddRecord("added", 5, added));
                    m_store.Close();
                    ASSERT_TRUE(Open(OPEN_EXISTING)) << "The file no longer opens after an add";
                    EXPECT_EQ(Read(added), "added");
                    DeleteAll();
                }
            }
        }
    }
}

// A change finds the records that it is about, and those beside them, from what it knows of the file.
TEST_F(DataStore, ChangesARecordWithoutWalkingTheFile)
{
    static std::atomic<int> reads;
    std::vector<ULONGLONG> records;
    for (size_t size = 0; size < 3000; ++size) {
        records.push_back(Add(Bytes(1 + size % 7)));
    }
    ASSERT_TRUE(Open(OPEN_EXISTING));
    const CImportHook hook(
        GetThisModule(), "ReadFile", +[](HANDLE file, void* buffer, DWORD count, DWORD* read, OVERLAPPED* overlapped) {
            ++reads;
            return REAL("kernel32", ReadFile)(file, buffer, count, read, overlapped);
        });
    const auto update = [&](size_t record, size_t size) {
        return [&, record, size] { return m_store.UpdateRecord(records[record], Bytes(size).data(), size); };
    };
    const std::pair<const char*, std::function<bool()>> changes[] = {
        {"deletes a record", [&] { return m_store.DeleteRecord(records[1500]); }},
        {"deletes the record behind a free one", [&] { return m_store.DeleteRecord(records[1501]); }},
        {"deletes the record before a free one", [&] { return m_store.DeleteRecord(records[1499]); }},
        {"shrinks a record", update(1000, 1)},
        {"moves a record", update(2000, 500)},
        {"deletes the last record", [&] { return m_store.DeleteRecord(records[2999]); }},
        {"deletes the first record", [&] { return m_store.DeleteRecord(records[0]); }},
        {"reads a record",
         [&] {
             char byte = 0;
             return m_store.ReadRecord(records[2500], &byte, 1);
         }},
        {"appends a record",
         [&] {
             ULONGLONG at = 0;
             return m_store.AddRecord(Bytes(900).data(), 900, at);
         }},
    };
    for (const auto& [name, change] : changes) {
        reads = 0;
        EXPECT_TRUE(change()) << name;
        EXPECT_LE(reads, 10) << name;
    }
}
} // namespace
} // namespace vaq::test
