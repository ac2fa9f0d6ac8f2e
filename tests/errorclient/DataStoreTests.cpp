#include "errorclient/qxDataStore.h"

#include "tests/errorclient/StoreBytes.h"
#include "tests/probes/AllocationSpy.h"
#include "tests/support/Test.h"

namespace vaq::test {
namespace {

class DataStore : public testing::Test
{
protected:
    using Layout = std::vector<std::tuple<size_t, DWORD, DWORD>>; // Offset, capacity and used bytes of each record.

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

    static std::string Bytes(size_t size) { return std::string(size, 'x'); }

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

} // namespace
} // namespace vaq::test
