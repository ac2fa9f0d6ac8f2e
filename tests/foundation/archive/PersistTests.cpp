/*
 * Checks that a persistent object saves and loads from wherever its stream stands, and when it
 * measures its size again. Both tests use one type whose payload is a 5-byte LONG item and which
 * counts its saves; measuring runs Save too, so the count tells a fresh measurement from a cached
 * one.
 */
#include "foundation/archive/qxPersist.h"
#include "tests/foundation/archive/Streams.h"

namespace vaq::test {
namespace {

struct Number : CPersist
{
    bool Save(CArchive& archive) override
    {
        ++saves;
        return Write(value, &archive);
    }

    bool Load(CArchive& archive) override { return Read(&value, &archive); }

    LONG value = 0;
    int saves = 0;
};

TEST(Persist, SavesAndLoadsWhereTheStreamStands)
{
    const auto stream = StreamOf(Hex("AA BB"));
    Number saved;
    saved.value = 7;
    saved.SetDirty(true);
    EXPECT_FALSE(saved.SaveToStream(nullptr) || saved.GetSize(nullptr));
    EXPECT_TRUE(saved.IsDirty());

    ASSERT_TRUE(stream->SetPosition(2) && saved.SaveToStream(stream) && stream->Write("\xCC", 1));
    EXPECT_EQ(BytesOf(stream), Hex("AA BB 06 07 00 00 00 CC"));
    EXPECT_FALSE(saved.IsDirty());

    Number loaded;
    loaded.SetDirty(true);
    EXPECT_FALSE(stream->SetPosition(0) && loaded.LoadFromStream(stream));
    EXPECT_TRUE(loaded.IsDirty());

    ASSERT_TRUE(stream->SetPosition(2) && loaded.LoadFromStream(stream));
    EXPECT_EQ(loaded.value, 7);
    // The item starts at 2 and takes 5 bytes, so the load stops before the CC.
    EXPECT_EQ(PositionOf(*stream), 7U);
    EXPECT_FALSE(loaded.IsDirty());
}

TEST(Persist, TheCachedSizeServesOnlyACleanObject)
{
    Number number;
    const auto measuresAfresh = [&] {
        number.saves = 0;
        EXPECT_EQ(SizeOf(number), 5U);
        return number.saves != 0;
    };
    EXPECT_TRUE(measuresAfresh() && measuresAfresh());

    number.SetCacheSize(true);
    EXPECT_TRUE(measuresAfresh() && !measuresAfresh());

    // Turning the cache off and on again does not drop the size it holds.
    number.SetCacheSize(false);
    number.SetCacheSize(true);
    EXPECT_FALSE(measuresAfresh());

    number.SetDirty(true);
    EXPECT_TRUE(measuresAfresh() && measuresAfresh());

    const auto stream = StreamOf(Bytes(100));
    number.SetDirty(true);
    // The save notes the 5 bytes it added, not the stream's 105, and leaves the object clean, so
    // no measurement follows.
    ASSERT_TRUE(stream->SetPosition(100) && number.SaveToStream(stream));
    EXPECT_FALSE(measuresAfresh());

    ASSERT_TRUE(stream->SetPosition(100) && number.LoadFromStream(stream));
    EXPECT_TRUE(measuresAfresh());
}

} // namespace
} // namespace vaq::test
