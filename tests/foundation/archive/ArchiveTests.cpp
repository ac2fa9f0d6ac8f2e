/*
 * Pins down the byte form of archive items and what an archive does with items it cannot take. A
 * store writes each item as a tag byte and a payload, with a four-byte length between them for
 * strings, blocks and streams, and a load over the same bytes has to give the value back. The
 * other tests feed in hand-written bytes with wrong, short or overlong items, and then check the
 * position, the total and the outputs.
 */
#include "foundation/archive/qxDummyArchive.h"
#include "tests/foundation/archive/ArchiveOver.h"
#include "tests/probes/AllocationSpy.h"

namespace vaq::test {
namespace {

template <class T>
void ExpectItem(T value, const char* hex)
{
    SCOPED_TRACE(hex);
    const Bytes bytes = Hex(hex);
    ArchiveOver store;
    ASSERT_TRUE(store->Write(value));
    EXPECT_EQ(BytesOf(store.stream), bytes);
    EXPECT_EQ(store->GetTotal(), bytes.size());

    ArchiveOver load(bytes);
    // Values of fixed size are read through a pointer and compared as raw bytes, which also serves
    // structures without an equality operator, such as SYSTEMTIME.
    if constexpr (FixedPayload<T>) {
        T read = {};
        ASSERT_TRUE(load->Read(&read));
        EXPECT_EQ(RawBytes(&read, sizeof read), RawBytes(&value, sizeof value));
    } else {
        T read;
        ASSERT_TRUE(load->Read(read));
        EXPECT_EQ(read, value);
    }
    EXPECT_EQ(load->GetTotal(), bytes.size());
}

TEST(Archive, EveryItemHasItsBytes)
{
    ExpectItem<BYTE>(0xFE, "01 FE");
    ExpectItem<WORD>(0x102, "02 02 01");
    ExpectItem<DWORD>(0x1020304, "03 04 03 02 01");
    ExpectItem<ULONGLONG>(0x100000002, "04 02 00 00 00 01 00 00 00");
    ExpectItem<double>(1.0, "05 00 00 00 00 00 00 F0 3F");
    ExpectItem<LONG>(1, "06 01 00 00 00");
    ExpectItem<CStringA>("abc", "07 04 00 00 00 61 62 63 00");
    // The length counts bytes and includes the terminator: two characters and the null at two
    // bytes each make 6.
    ExpectItem<CStringW>(L"ab", "08 06 00 00 00 61 00 62 00 00 00");
    ExpectItem<bool>(true, "0A 01");
    ExpectItem<signed char>(-1, "0C FF");
    ExpectItem<SHORT>(-2, "0D FE FF");
    ExpectItem<LONGLONG>(-3, "0E FD FF FF FF FF FF FF FF");
    ExpectItem("{04030201-0605-0807-090A-0B0C0D0E0F10}"_guid, "0F 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10");
    ExpectItem(SYSTEMTIME{1, 2, 3, 4, 5, 6, 7, 8}, "10 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00");
}

TEST(Archive, AFailedOrPeekedItemIsNotConsumed)
{
    // A LONG item of 5 bytes, a block item of 5 + 20 bytes, and a ULONGLONG item cut off after one
    // of its eight payload bytes, so the whole items end at 30.
    ArchiveOver load(Hex("06 01 00 00 00  09 14 00 00 00") + Bytes(20) + Hex("04 01"));
    DWORD length = 0;
    LONG number = 0;
    ArchiveTag tag = ArchiveTag_None;
    BYTE buffer[20];

    // Each refusal has its own cause: the tag is not that of a DWORD, the buffer is a byte short
    // of 4, and a loading archive takes no writes. The item can still be peeked at and read.
    EXPECT_FALSE(load->Read(&length));
    EXPECT_FALSE(load->ReadItem(ArchiveTag_Long, buffer, 3));
    EXPECT_FALSE(load->Write(number));
    EXPECT_TRUE(load->PeekItem(&tag, &length) && tag == ArchiveTag_Long && length == 4);
    EXPECT_TRUE(load->Read(&number) && number == 1);

    EXPECT_FALSE(load->Read(buffer, 16, &length));
    EXPECT_EQ(length, 20U);
    EXPECT_TRUE(load->Read(buffer, 20));

    ULONGLONG truncated = 0;
    EXPECT_FALSE(load->Read(&truncated));
    EXPECT_EQ(PositionOf(load.archive), 30U);
    EXPECT_EQ(load->GetTotal(), 30U);

    EXPECT_FALSE(ArchiveOver(ArchiveMode_Store, Hex("06 01 00 00 00"))->Read(&number));
}

TEST(Archive, AnItemThatDoesNotFitIsWrittenOver)
{
    ArchiveOver outer;
    CRefPtr<IByteStream> window;
    CStreamArchive inner(ArchiveMode_Store);
    ASSERT_TRUE(outer->WriteStreamItem(5, window) && inner.Attach(window));

    // This string would need 1 + 4 + 9 bytes in a window of 5, while the LONG after it takes
    // exactly 5 from the window's start.
    EXPECT_FALSE(inner.Write("too long"));
    EXPECT_TRUE(inner.Write(LONG{1}));
    EXPECT_EQ(inner.GetTotal(), 5U);
    EXPECT_EQ(BytesOf(outer.stream), Hex("09 05 00 00 00 06 01 00 00 00"));
}

TEST(Archive, OddButHarmlessPayloadsAreRead)
{
    CStringA narrow;
    EXPECT_TRUE(ArchiveOver(Hex("07 06 00 00 00 61 62 00 63 64 00"))->Read(narrow));
    EXPECT_EQ(narrow, "ab");

    // Neither terminated nor of even length, and too long to lie inside the string.
    CStringW wide;
    EXPECT_TRUE(ArchiveOver(Hex("08 41 00 00 00") + Bytes(0x41, 0x61))->Read(wide));
    EXPECT_EQ(wide, std::wstring(0x20, 0x6161).c_str());
    EXPECT_EQ(wide.GetString()[0x20], L'\0');

    CMemory block;
    EXPECT_TRUE(ArchiveOver(Hex("09 00 00 00 00"))->Read(block) && block.GetData() && block.GetSize() == 0);

    bool flag = false;
    EXPECT_TRUE(ArchiveOver(Hex("0A 02"))->Read(&flag));
    // Looks at the byte itself, since the payload 2 has to arrive as a true that is stored as 1.
    EXPECT_EQ(RawBytes(&flag, 1), Hex("01"));
}

TEST(Archive, ALengthBeyondTheStoreIsNotAllocated)
{
    CStringA narrow = "old";
    CStringW wide = L"old";
    CMemory block;
    CRefPtr<IByteStream> window;
    const CAllocationSpy spy;

    EXPECT_FALSE(ArchiveOver(Hex("07 00 00 00 10 61 00"))->Read(narrow));
    EXPECT_FALSE(ArchiveOver(Hex("08 FF FF FF FF 61 00"))->Read(wide));
    EXPECT_FALSE(ArchiveOver(Hex("09 00 00 00 10 61 00"))->Read(block));
    EXPECT_FALSE(ArchiveOver(Hex("09 03 00 00 00 61 00"))->ReadStreamItem(window));

    EXPECT_LT(spy.GetLargestRequest(), 4096U);
    EXPECT_TRUE(narrow.IsEmpty() && wide.IsEmpty() && !block.GetData() && !window);
}

TEST(Archive, BytesVouchForOneCountOnly)
{
    ArchiveOver load(Bytes(100));
    {
        // Ten times ten claims all 100 bytes. Releasing one element frees 10, enough for 5 times 2
        // but not for 11, and the end of the scope gives back the rest.
        CArchive::CClaim outer(load.archive, 10, 10);
        EXPECT_TRUE(outer.IsGranted());
        outer.ReleaseElement();
        EXPECT_TRUE(CArchive::CClaim(load.archive, 5, 2).IsGranted());
        EXPECT_FALSE(CArchive::CClaim(load.archive, 11, 1).IsGranted());
    }
    EXPECT_TRUE(load->HasBytes(100));
    EXPECT_FALSE(load->HasBytes(101));
}

TEST(Archive, TheCountingStoreOnlyCounts)
{
    CDummyArchive archive;
    CRefPtr<IByteStream> window;
    // 5 bytes for the LONG, 9 for the string with its terminator and 5 + 3 for the stream item
    // make 22.
    ASSERT_TRUE(archive.Write(LONG{1}) && archive.Write("abc") && archive.WriteStreamItem(3, window));
    EXPECT_EQ(archive.GetTotal(), 22U);
    EXPECT_EQ(PositionOf(archive), 0U);

    char text[] = "xy";
    // One byte written and two read use up the window's 3 bytes, and the read leaves the buffer as
    // it was.
    EXPECT_TRUE(window->Write("a", 1) && window->Read(text, 2));
    EXPECT_FALSE(window->Write("a", 1));
    EXPECT_STREQ(text, "xy");
}

} // namespace
} // namespace vaq::test
