#include "errorclient/qxKelErrorInstanceStore.h"

#include "errorclient/qxKelErrorValues.h"
#include "foundation/values/qxKelIndexValueCollectionImpl.h"
#include "standins/reporter/ReportReader.h"
#include "tests/errorclient/FullDisk.h"
#include "tests/errorclient/StoreBytes.h"
#include "tests/probes/AllocationSpy.h"
#include "tests/support/Test.h"

namespace vaq::test {
namespace {

constexpr char kKey[] = "\xCD\x23\x3E\x6C\x00\x5C\x0F\x02\xA0\x7D\xE0\x9B\xD2\xF5\x77\x4F"
                        "\x9C\x78\xD9\x5E\xD5\x2A\x6B\x3D\xD0\xFC\x52\xE0\x68\x93\x81\xF9";

std::string Scrambled(std::string part)
{
    for (size_t i = 0; i < part.size(); ++i) {
        part[i] ^= kKey[i % 32];
    }
    return part;
}

std::string SavedFormOf(IBase* object)
{
    const auto stream = CMemoryStreamImpl::Create();
    EXPECT_TRUE(Query<ISerializable>(object)->Save(stream));
    return {reinterpret_cast<const char*>(stream->GetBuffer().GetData()), stream->GetBuffer().GetSize()};
}

// Ten numbers, of which the last is the checksum of the nine given.
std::string HeaderOf(const std::array<size_t, 9>& fields)
{
    std::string header(40, '\0');
    for (size_t i = 0; i < fields.size(); ++i) {
        Poke<DWORD>(header, 4 * i, fields[i]);
    }
    Poke(header, 36, Crc32(header.data(), 36));
    return header;
}

DWORD CrcOf(const std::string& bytes)
{
    return Crc32(bytes.data(), bytes.size());
}

CRefPtr<IIndexValueCollection> ListOfPairs(size_t count)
{
    CRefPtr<IIndexValueCollection> list = CIndexValueCollectionImpl::Create();
    while (list->GetCount() < count) {
        list->AddObject(CreateNameValuePair(L"name", L"value"));
    }
    return list;
}

class ErrorStore : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(Open(CREATE_NEW), S_OK);
        ASSERT_EQ(m_store.AddErrorInstance(m_instance), S_OK);
    }

    HRESULT Open(DWORD disposition, DWORD access = GENERIC_READ | GENERIC_WRITE, DWORD flag = 0)
    {
        return m_store.Open({.Path = m_path.c_str(), .Access = access, .Disposition = disposition, .StoreFlag = flag});
    }

    HRESULT Attach(const std::string& bytes)
    {
        WriteWholeFile(m_log, bytes);
        return m_store.AddFile(L"name", L"description", m_log.c_str());
    }

    StoredReport CloseAndRead()
    {
        m_store.Close();
        return ReadReport(m_path).value();
    }

    const std::wstring m_path = GetSandbox() + L"\\report.dat";
    const std::wstring m_log = GetSandbox() + L"\\log.txt";
    const CRefPtr<IKeyValueCollection> m_instance = CreateNameValuePair(L"an", L"instance");
    std::mt19937 m_random{3};
    CErrorInstanceStore m_store;
};

TEST_F(ErrorStore, WritesTheRecordsOfTheFormat)
{
    const std::string log = RandomBytes(3 * 65536 + 100, m_random);
    ASSERT_EQ(Attach(log), S_OK);
    ASSERT_EQ(m_store.SetExtraData(ListOfPairs(2)), S_OK);
    m_store.Close();

    const std::string instance = SavedFormOf(m_instance);
    const std::string info = SavedFormOf(CreateNameValuePair(L"name", L"description"));
    const std::string pairs = SavedFormOf(ListOfPairs(2));
    const std::string expected[] = {
        HeaderOf({2, 1, 1, 0, 0, 40, instance.size(), 0, CrcOf(instance)}) + Scrambled(instance),
        HeaderOf({2, 1, 4, 40, info.size(), 40 + info.size(), log.size(), CrcOf(info), 0}) + Scrambled(info) +
            Scrambled(log),
        HeaderOf({2, 1, 2, 0, 0, 40, pairs.size(), 0, CrcOf(pairs)}) + Scrambled(pairs),
    };
    const std::string file = ReadWholeFile(m_path);
    const std::vector<size_t> records = FindRecords(file);
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(Peek(file, 20), 0);
    EXPECT_EQ(file.substr(32, 40), HeaderOf({72, 0, 0, 0, records[2], 0, 2, 0, 0}));
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Peek(file, records[i] + 32), 0);
        EXPECT_TRUE(file.substr(records[i] + 40, Peek(file, records[i] + 28)) == expected[i]) << "Record " << i;
    }
}

TEST_F(ErrorStore, OpensAsItsParametersSay)
{
    m_store.Close();
    const std::string sound = ReadWholeFile(m_path);
    EXPECT_EQ(Open(TRUNCATE_EXISTING), E_INVALIDARG);
    EXPECT_EQ(Open(CREATE_ALWAYS, GENERIC_READ | GENERIC_WRITE, /*flag=*/1), E_INVALIDARG);
    EXPECT_EQ(Open(CREATE_NEW), HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
    EXPECT_EQ(Open(OPEN_ALWAYS), S_OK);
    m_store.Close();
    EXPECT_EQ(ReadWholeFile(m_path), sound);

    const std::pair<std::string, HRESULT> files[] = {
        {std::string(sound).replace(32, 40, HeaderOf({72, 0, 0, 0, 0, 0, 1, 0, 0})), S_OK},
        {std::string(sound).replace(32, 40, HeaderOf({72, 0, 0, 0, 0, 0, 3, 0, 0})), E_FAIL},
        {std::string(sound).replace(40, 1, "?"), E_FAIL},
        {std::string(sound).replace(112, 40, HeaderOf({1, 1, 3, 0, 0, 40, 1, 0, 0})), S_OK},
        {std::string(sound).replace(112, 40, HeaderOf({2, 1, 5, 0, 0, 40, 1, 0, 0})), E_FAIL},
        {sound + "??", HRESULT_FROM_WIN32(ERROR_FILE_CORRUPT)},
    };
    for (const auto& [file, result] : files) {
        WriteWholeFile(m_path, file);
        EXPECT_EQ(Open(OPEN_EXISTING), result);
        m_store.Close();
        EXPECT_EQ(ReadWholeFile(m_path), file);
    }

    DeleteFileW(m_path.c_str());
    ASSERT_EQ(Open(OPEN_ALWAYS, GENERIC_READ | GENERIC_WRITE, /*flag=*/3), S_OK);
    EXPECT_EQ(ReadWholeFile(m_path).substr(32), HeaderOf({0, 0, 0, 0, 0, 0, 2, 1, 0}));
}

TEST_F(ErrorStore, WritesNothingThatItRefuses)
{
    const std::string before = ReadWholeFile(m_path);
    CRefPtr<IIndexValueCollection> extraData;
    EXPECT_EQ(m_store.AddErrorInstance(m_instance), E_FAIL);
    EXPECT_EQ(m_store.SetExtraData(ListOfPairs(0)), E_INVALIDARG);
    EXPECT_EQ(m_store.GetExtraData(extraData), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
    EXPECT_EQ(m_store.AddFile(L"a", L"b", m_log.c_str()), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(Attach(""), E_INVALIDARG);
    EXPECT_EQ(ReadWholeFile(m_path), before);

    ASSERT_EQ(Open(OPEN_EXISTING, GENERIC_READ), S_OK);
    EXPECT_EQ(m_store.SetExtraData(ListOfPairs(1)), static_cast<HRESULT>(0x80071779));
    EXPECT_EQ(Attach("text"), static_cast<HRESULT>(0x80071779));
}

TEST_F(ErrorStore, RewritesItsExtraDataAndHandsOutCopies)
{
    for (const size_t count : {2, 1, 5}) {
        ASSERT_EQ(m_store.SetExtraData(ListOfPairs(count)), S_OK);
        ASSERT_EQ(Attach("keeps the extra data from the end of the file"), S_OK);
        for (int copy = 0; copy < 2; ++copy) {
            CRefPtr<IIndexValueCollection> extraData;
            ASSERT_EQ(m_store.GetExtraData(extraData), S_OK);
            EXPECT_EQ(extraData->GetCount(), count);
            extraData->RemoveAll();
        }
    }
    const StoredReport report = CloseAndRead();
    EXPECT_EQ(report.extraData.size(), 5);
    EXPECT_EQ(report.attachments.size(), 3);
}

TEST_F(ErrorStore, KeepsItsExtraDataWhenTheDiskHasNoRoomForMore)
{
    ASSERT_EQ(m_store.SetExtraData(ListOfPairs(1)), S_OK);
    {
        const CImportHook fullDisk(
            GetThisModule(), "WriteFile", +[](HANDLE, const void*, DWORD, DWORD*, OVERLAPPED*) {
                SetLastError(ERROR_DISK_FULL);
                return FALSE;
            });
        EXPECT_EQ(m_store.SetExtraData(ListOfPairs(9)), E_FAIL);
    }
    CRefPtr<IIndexValueCollection> extraData;
    EXPECT_EQ(m_store.GetExtraData(extraData), S_OK);
    EXPECT_EQ(CloseAndRead().extraData.size(), 1);
}

// The record moves, for it has outgrown its place, and whichever write fails the file keeps the old or the new.
TEST_F(ErrorStore, KeepsItsExtraDataWhicheverWriteOfAMoveFails)
{
    ASSERT_EQ(m_store.SetExtraData(ListOfPairs(1)), S_OK);
    ASSERT_EQ(Attach("keeps the extra data from the end of the file"), S_OK);
    m_store.Close();
    const std::string before = ReadWholeFile(m_path);
    const CFullDisk disk;
    HRESULT hr = E_FAIL;
    for (int write = 0; FAILED(hr) && write < 20; ++write) {
        WriteWholeFile(m_path, before);
        ASSERT_EQ(Open(OPEN_EXISTING), S_OK);
        disk.FailAfter(write);
        hr = m_store.SetExtraData(ListOfPairs(9));
        disk.FailAfter(-1);
        CRefPtr<IIndexValueCollection> extraData;
        ASSERT_EQ(m_store.GetExtraData(extraData), S_OK) << "After write " << write << " failed";
        EXPECT_EQ(extraData->GetCount(), SUCCEEDED(hr) ? 9 : 1);
        m_store.Close();
        const std::optional<StoredReport> report = ReadReport(m_path);
        ASSERT_TRUE(report) << "After write " << write << " failed";
        EXPECT_EQ(report->extraData.size(), SUCCEEDED(hr) ? 9 : 1) << "After write " << write << " failed";
        EXPECT_EQ(report->attachments.size(), 1);
    }
    EXPECT_EQ(hr, S_OK);
}

// A rewrite that keeps the record's place, or its size, and whichever write fails the file keeps the old or the new.
TEST_F(ErrorStore, KeepsItsExtraDataWhicheverWriteOfARewriteInPlaceFails)
{
    const std::pair<size_t, size_t> rewrites[] = {{2, 1}, {3, 1}, {2, 2}};
    const CFullDisk disk;
    for (const auto& [before, after] : rewrites) {
        ASSERT_EQ(m_store.SetExtraData(ListOfPairs(before)), S_OK);
        ASSERT_EQ(Attach("keeps the extra data from the end of the file"), S_OK);
        m_store.Close();
        const std::string file = ReadWholeFile(m_path);
        HRESULT hr = E_FAIL;
        for (int write = 0; FAILED(hr) && write < 20; ++write) {
            SCOPED_TRACE(testing::Message() << before << " pairs become " << after << "; write " << write << " fails");
            WriteWholeFile(m_path, file);
            ASSERT_EQ(Open(OPEN_EXISTING), S_OK);
            disk.FailAfter(write);
            hr = m_store.SetExtraData(ListOfPairs(after));
            disk.FailAfter(-1);
            CRefPtr<IIndexValueCollection> extraData;
            ASSERT_EQ(m_store.GetExtraData(extraData), S_OK);
            EXPECT_EQ(extraData->GetCount(), SUCCEEDED(hr) ? after : before);
            m_store.Close();
            const std::optional<StoredReport> report = ReadReport(m_path);
            ASSERT_TRUE(report);
            EXPECT_EQ(report->extraData.size(), SUCCEEDED(hr) ? after : before);
        }
        EXPECT_EQ(hr, S_OK);
        ASSERT_EQ(Open(OPEN_EXISTING), S_OK);
    }
}

TEST_F(ErrorStore, DeletesAFileThatItCreatedButCouldNotSetUpAndNoOther)
{
    m_store.Close();
    const std::string existing = ReadWholeFile(m_path);
    const std::wstring created = GetSandbox() + L"\\created.dat";
    const CFullDisk disk;
    for (const DWORD disposition : {OPEN_EXISTING, OPEN_ALWAYS}) {
        disk.FailAfter(0);
        EXPECT_EQ(Open(disposition), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
        EXPECT_EQ(ReadWholeFile(m_path), existing);
    }

    const ErrorStoreOpenParams create = {
        .Path = created.c_str(), .Access = GENERIC_READ | GENERIC_WRITE, .Disposition = CREATE_NEW};
    int write = 0;
    for (; write < 100; ++write) {
        disk.FailAfter(write);
        if (SUCCEEDED(m_store.Open(create))) {
            break;
        }
        EXPECT_FALSE(PathFileExistsW(created.c_str())) << "After write " << write << " failed";
    }
    EXPECT_EQ(write, 4); // Two to lay out the file, one to mark it in use, and the store's header.
}

TEST_F(ErrorStore, AttachesTheBytesThatItMeasuredOrNone)
{
    constexpr LONGLONG kSize = 200'000;
    static LONGLONG measured;
    const std::string log = RandomBytes(kSize, m_random);
    const CImportHook hook(
        GetThisModule(), "GetFileSizeEx", +[](HANDLE file, LARGE_INTEGER* size) {
            const BOOL succeeded = REAL("kernel32", GetFileSizeEx)(file, size);
            size->QuadPart = size->QuadPart == kSize ? measured : size->QuadPart;
            return succeeded;
        });
    const auto attach = [&](LONGLONG sizeAtFirst) {
        measured = sizeAtFirst;
        return Attach(log);
    };
    EXPECT_EQ(attach(kSize + 1), E_FAIL);
    EXPECT_EQ(attach(MAXDWORD - 50), HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
    EXPECT_EQ(attach(0x1'0000'0010), HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
    EXPECT_EQ(attach(70'000), S_OK);

    const StoredReport report = CloseAndRead();
    ASSERT_EQ(report.attachments.size(), 1);
    EXPECT_TRUE(report.attachments[0].bytes == log.substr(0, 70'000));
}

TEST_F(ErrorStore, AttachesInConstantMemory)
{
    WriteWholeFile(m_log, std::string(8'000'000, 'x'));
    const CAllocationSpy spy;
    ASSERT_EQ(m_store.AddFile(L"name", L"description", m_log.c_str()), S_OK);
    EXPECT_LT(spy.GetPeakBytes(), 100'000);
}

// Every checksum is repaired, so that the damage gets through to what trusts them.
TEST_F(ErrorStore, DamagedFilesAreRefusedOrRead)
{
    ASSERT_EQ(Attach("a log"), S_OK);
    ASSERT_EQ(m_store.SetExtraData(ListOfPairs(2)), S_OK);
    m_store.Close();
    const std::string sound = ReadWholeFile(m_path);
    const std::vector<size_t> records = FindRecords(sound);

    constexpr size_t kRounds = 3000;
    size_t read = 0;
    for (size_t round = 0; round < kRounds; ++round) {
        std::string file = sound;
        const size_t record = records[m_random() % records.size()];
        const std::pair<size_t, size_t> regions[] = {{0, 72}, {record, 80}, {record + 40, Peek(sound, record + 28)}};
        Damage(file, regions[round % 3].first, regions[round % 3].second, m_random);

        const size_t data = record + 40;
        for (const size_t part : {0, 1}) {
            const std::string bytes =
                file.substr(data + Peek(sound, data + 12 + 8 * part), Peek(sound, data + 16 + 8 * part));
            Poke(file, data + 28 + 4 * part, CrcOf(Scrambled(bytes)));
        }
        for (const size_t header : {size_t{32}, data}) {
            Poke(file, header + 36, Crc32(&file[header], 36));
        }
        ResealRecordFile(file, records);

        WriteWholeFile(m_path, file);
        read += ReadReport(m_path).has_value();
    }
    EXPECT_GT(read, 0);
    EXPECT_LT(read, kRounds);
}

// A damaged header, its checksum repaired, may name any record as the extra data: only a record of that kind is
// rewritten or freed, and any other stays as it was.
TEST_F(ErrorStore, ChangesNoRecordOfAnotherKindThatADamagedHeaderNamesAsTheExtraData)
{
    ASSERT_EQ(Attach("a log"), S_OK);
    ASSERT_EQ(m_store.SetExtraData(ListOfPairs(2)), S_OK);
    m_store.Close();
    const std::string sound = ReadWholeFile(m_path);
    const std::vector<size_t> records = FindRecords(sound);
    const std::pair<const char*, size_t> named[] = {{"the instance", records[0]}, {"an attachment", records[1]}};
    for (const auto& [name, record] : named) {
        for (const size_t pairs : {1, 2, 9}) {
            SCOPED_TRACE(testing::Message() << name << "; " << pairs << " pairs");
            std::string file = sound;
            Poke<ULONGLONG>(file, 32 + 16, record);
            Poke(file, 32 + 36, Crc32(&file[32], 36));
            WriteWholeFile(m_path, file);
            ASSERT_EQ(Open(OPEN_EXISTING), S_OK);
            EXPECT_EQ(m_store.SetExtraData(ListOfPairs(pairs)), kStoreCorrupt);
            m_store.Close();
            EXPECT_EQ(ReadWholeFile(m_path).substr(32), file.substr(32));
        }
    }
}

// An attachment whose writes fail in turn, in the free record that the extra data left, and at the end of the file.
// It is stored whole or not at all, and the file keeps every other record.
TEST_F(ErrorStore, AttachesWhicheverWriteFails)
{
    ASSERT_EQ(m_store.SetExtraData(ListOfPairs(9)), S_OK);
    ASSERT_EQ(Attach("keeps the extra data from the end of the file"), S_OK);
    ASSERT_EQ(m_store.SetExtraData(ListOfPairs(1)), S_OK); // Frees the record of nine pairs.
    m_store.Close();
    const std::string before = ReadWholeFile(m_path);
    const CFullDisk disk;
    for (const size_t size : {10, 100, 70'000}) {
        HRESULT hr = E_FAIL;
        for (int write = 0; FAILED(hr) && write < 20; ++write) {
            SCOPED_TRACE(testing::Message() << size << " bytes; write " << write << " fails");
            WriteWholeFile(m_path, before);
            ASSERT_EQ(Open(OPEN_EXISTING), S_OK);
            WriteWholeFile(m_log, std::string(size, 'L'));
            disk.FailAfter(write);
            hr = m_store.AddFile(L"name", L"description", m_log.c_str());
            disk.FailAfter(-1);
            EXPECT_EQ(Attach("after"), S_OK);
            m_store.Close();
            const std::optional<StoredReport> report = ReadReport(m_path);
            ASSERT_TRUE(report);
            EXPECT_EQ(report->extraData.size(), 1);
            EXPECT_EQ(report->attachments.size(), SUCCEEDED(hr) ? 3 : 2);
            const std::string after = ReadWholeFile(m_path);
            for (const size_t at : FindRecords(before)) {
                const DWORD used = Peek(before, at + 28);
                EXPECT_TRUE(used == 0 || after.substr(at + 40, used) == before.substr(at + 40, used))
                    << "Record " << at;
            }
        }
        EXPECT_EQ(hr, S_OK);
    }
}

// What a damaged header, its checksum repaired, may name as the extra data besides records of other kinds: free space,
// a place that is no record's start, and an old record of extra data that a failed delete left. Only the last is one to
// read and to replace; any other is written to by nothing, and the store goes on taking attachments.
TEST_F(ErrorStore, ReadsAndReplacesAsTheExtraDataOnlyARecordOfExtraData)
{
    ASSERT_EQ(m_store.SetExtraData(ListOfPairs(9)), S_OK);
    ASSERT_EQ(Attach("a log"), S_OK);
    m_store.Close();
    const std::string nine = ReadWholeFile(m_path);
    const size_t old = FindRecords(nine)[1];
    std::string freed;
    std::string left; // The record of nine pairs stays, as one that no header names.
    const CFullDisk disk;
    for (int write = -1; write < 20 && left.empty(); ++write) {
        WriteWholeFile(m_path, nine);
        ASSERT_EQ(Open(OPEN_EXISTING), S_OK);
        disk.FailAfter(write);
        const HRESULT hr = m_store.SetExtraData(ListOfPairs(1));
        disk.FailAfter(-1);
        m_store.Close();
        const std::string file = ReadWholeFile(m_path);
        (Peek(file, old + 28) == 0 ? freed : left) = SUCCEEDED(hr) ? file : "";
    }
    ASSERT_FALSE(freed.empty() || left.empty());
    const size_t instance = FindRecords(freed)[0];
    const std::tuple<const char*, const std::string&, ULONGLONG> named[] = {
        {"a free record", freed, old},
        {"the instance's data", freed, instance + 40},
        {"inside a header", freed, instance + 1},
        {"the user header", freed, 32},
        {"the file's end", freed, freed.size()},
        {"no place in the file", freed, ~0ULL - 100},
        {"the record left", left, old},
    };
    for (const auto& [name, sound, record] : named) {
        const bool replaceable = &sound == &left;
        std::string file = sound;
        Poke<ULONGLONG>(file, 32 + 16, record);
        Poke(file, 32 + 36, Crc32(&file[32], 36));
        for (const size_t pairs : {1, 2, 9}) {
            SCOPED_TRACE(testing::Message() << name << "; " << pairs << " pairs");
            WriteWholeFile(m_path, file);
            ASSERT_EQ(Open(OPEN_EXISTING), S_OK);
            CRefPtr<IIndexValueCollection> extraData;
            EXPECT_EQ(SUCCEEDED(m_store.GetExtraData(extraData)), replaceable);
            EXPECT_EQ(m_store.SetExtraData(ListOfPairs(pairs)) == S_OK, replaceable);
            ASSERT_EQ(Attach(std::string(300, 'z')), S_OK);
            m_store.Close();
            const std::string changed = ReadWholeFile(m_path);
            for (const size_t at : FindRecords(file)) {
                const DWORD used = Peek(file, at + 28);
                EXPECT_TRUE(used == 0 || (replaceable && at == record) ||
                            changed.substr(at + 40, used) == file.substr(at + 40, used))
                    << "Record " << at;
            }
            ASSERT_EQ(Open(OPEN_EXISTING), S_OK);
            extraData.Reset();
            EXPECT_EQ(SUCCEEDED(m_store.GetExtraData(extraData)) && extraData->GetCount() == pairs, replaceable);
            m_store.Close();
        }
    }
}

} // namespace
} // namespace vaq::test
