#include "foundation/values/qxKelBuiltInObjects.h"
#include "tests/foundation/values/Values.h"
#include "tests/probes/AllocationSpy.h"
#include "tests/probes/TraceSpy.h"

namespace vaq::test {
namespace {

constexpr wchar_t kLongText[] = L"a text that is too long to live inside the object";

TEST(ValueObjects, AllKnowTheirIdAndRefuseWhatIsNotTheirs)
{
    const DWORD objects = g_objectCount;
    for (const BuiltInObject& kind : GetBuiltInObjects()) {
        const CRefPtr<IBase> object = Adopt(kind.create());
        const auto serializable = Query<ISerializable>(object);
        GUID id = {};
        EXPECT_TRUE(serializable->GetObjectId(&id) && id == kind.objectId);
        EXPECT_EQ(Query<IBase>(serializable), object);
        EXPECT_EQ(Query<ISerializable2>(object) != nullptr, Query<IValueCollection>(object) != nullptr);
        EXPECT_FALSE(serializable->GetObjectId(nullptr) || serializable->Save(nullptr) || serializable->Load(nullptr));
        EXPECT_FALSE(Query<ICloneable>(object)->Clone(nullptr) || CopyFrom(object, nullptr));
        for (const BuiltInObject& other : GetBuiltInObjects()) {
            EXPECT_TRUE(&other == &kind || !CopyFrom(object, Adopt(other.create())));
        }
        EXPECT_FALSE(IsDirty(object));
    }
    EXPECT_EQ(g_objectCount, objects);
}

TEST(StringObject, HoldsOneFormAndGivesBoth)
{
    const auto string = CStringImpl::CreateFromText(L"ab\u4E2D");
    const char* narrow = string->GetStringA();
    EXPECT_STREQ(narrow, "ab?");
    EXPECT_STREQ(string->GetStringW(), L"ab\u4E2D");
    EXPECT_EQ(string->GetType(), StringType_Wide);
    EXPECT_EQ(string->GetLength(), 3U);
    EXPECT_FALSE(IsDirty(string));

    ASSERT_TRUE(string->Set("four"));
    EXPECT_STREQ(string->GetStringW(), L"four");
    EXPECT_EQ(string->GetLength(), 4U);

    ASSERT_TRUE(string->SetStringA(nullptr));
    EXPECT_TRUE(string->GetType() == StringType_Ansi && string->GetLength() == 0 && IsDirty(string));

    string->Clear();
    EXPECT_TRUE(string->GetType() == StringType_Empty && !IsDirty(string));
}

TEST(StringObject, AConversionStaysValidWhileTheTextIsTheSame)
{
    const auto string = CStringImpl::CreateFromText(kLongText);
    const void* first = string->GetStringA();
    EXPECT_EQ(string->GetStringA(), first);
}

TEST(StringObject, KeepsATextThatIsItsOwn)
{
    const auto string = CStringImpl::CreateFromText(kLongText);
    EXPECT_TRUE(string->SetStringW(string->GetStringW()));
    EXPECT_TRUE(string->SetStringA(string->GetStringA() + 2));
    EXPECT_TRUE(CopyFrom(string, string));
    EXPECT_STREQ(string->GetStringW(), kLongText + 2);

    // The clone takes the place of the last reference to its source.
    CRefPtr<IBase> only = CStringImpl::CreateFromText(kLongText);
    ICloneable* cloneable = Query<ICloneable>(only);
    IBase* place = only.Detach();
    EXPECT_TRUE(cloneable->Clone(&place));
    EXPECT_STREQ(Query<IString>(Adopt(place))->GetStringW(), kLongText);
}

TEST(StringObject, AFailedSetterLeavesItEmpty)
{
    const auto string = CStringImpl::CreateFromText(L"old");
    CAllocationSpy spy;
    spy.FailAt(0, Shortage::Once);
    EXPECT_FALSE(string->SetStringW(kLongText));
    EXPECT_TRUE(string->GetType() == StringType_Empty && string->GetLength() == 0 && !IsDirty(string));
}

TEST(StringObject, SavedForms)
{
    const auto string = CStringImpl::Create();
    const auto loaded = CStringImpl::CreateFromText(L"old");
    const auto expect = [&](const char* hex) {
        EXPECT_EQ(Saved(string), Hex(hex));
        EXPECT_TRUE(Load(loaded, Hex(hex)));
        EXPECT_EQ(loaded->GetType(), string->GetType());
        EXPECT_STREQ(loaded->GetStringW(), string->GetStringW());
    };
    expect("06 01 00 00 00 06 00 00 00 00");
    string->Set("ab");
    expect("06 01 00 00 00 06 01 00 00 00 07 03 00 00 00 61 62 00");
    string->Set(L"c");
    expect("06 01 00 00 00 06 02 00 00 00 08 04 00 00 00 63 00 00 00");

    EXPECT_FALSE(Load(loaded, Hex("06 01 00 00 00 06 03 00 00 00")));
    EXPECT_EQ(loaded->GetType(), StringType_Empty);

    CTraceSpy spy;
    Trace::Enable(1, static_cast<UCHAR>(Trace::Level::Error), 1);
    EXPECT_FALSE(Load(loaded, Hex("06 02 00 00 00 06 00 00 00 00")));
    EXPECT_TRUE(std::ranges::any_of(spy.Take(), [](const TracedMessage& message) {
        return message.Contains(L"qxKelStringImpl") && message.Contains(L"switch(default)\n");
    }));
}

TEST(MemoryObject, KeepsItsBytesAndItsDirtyFlag)
{
    const auto memory = CMemoryImpl::Create();
    EXPECT_EQ(memory->Reallocate(1), nullptr);
    ASSERT_TRUE(memory->Allocate(100));
    std::memset(memory->GetData(), 7, 100);
    ASSERT_TRUE(memory->Reallocate(300));
    EXPECT_FALSE(IsDirty(memory));

    EXPECT_TRUE(memory->SetData(memory->GetData(), 200) && CopyFrom(memory, memory) && IsDirty(memory));
    const auto clone = Query<IMemory>(CloneOf(memory));
    memory->Free();
    EXPECT_FALSE(memory->GetData() || IsDirty(memory) || IsDirty(clone));
    EXPECT_EQ(RawBytes(clone->GetData(), clone->GetSize()), Bytes(100, 7) + Bytes(100));

    EXPECT_FALSE(CopyFrom(clone, memory));
    EXPECT_TRUE(clone->GetSize() == 0 && IsDirty(clone));
}

TEST(MemoryObject, SavedForms)
{
    const auto memory = CMemoryImpl::Create();
    EXPECT_EQ(Saved(memory), Hex("06 01 00 00 00 09 00 00 00 00"));
    memory->SetData("abc", 3);
    EXPECT_EQ(Saved(memory), Hex("06 01 00 00 00 09 03 00 00 00 61 62 63"));

    EXPECT_FALSE(Load(memory, Hex("06 02 00 00 00 09 00 00 00 00")));
    EXPECT_FALSE(Load(memory, Hex("06 01 00 00 00 03 00 00 00 00")));
    EXPECT_EQ(memory->GetSize(), 0U);
    EXPECT_TRUE(Load(memory, Hex("06 01 00 00 00 09 00 00 00 00")) && memory->GetData());
}

TEST(DigestObjects, EachCarriesItsOwnLength)
{
    const std::tuple<CRefPtr<IDigest> (*)(), DWORD, size_t, GUID> kinds[] = {{CDigest16::Create, 1, 16, IID_IDigest16},
                                                                             {CDigest20::Create, 2, 20, IID_IDigest20},
                                                                             {CDigest32::Create, 3, 32, IID_IDigest32},
                                                                             {CDigest64::Create, 4, 64, IID_IDigest64}};
    const auto formOf = [](const Bytes& value) {
        return Hex("06 01 00 00 00 09") + LittleEndian(value.size()) + value;
    };
    for (const auto& [create, type, length, interfaceId] : kinds) {
        const CRefPtr<IDigest> digest = create();
        CRefPtr<IDigest> answer;
        EXPECT_EQ(digest->QueryInterface(interfaceId, answer.PutVoid()), LIB_S_OK);
        EXPECT_EQ(answer, Query<IDigest>(digest));
        EXPECT_EQ(digest->GetType(), type);
        EXPECT_EQ(Saved(digest), formOf(Bytes(length)));

        const Bytes value(length, 0xD1);
        EXPECT_FALSE(digest->SetValue(nullptr));
        EXPECT_TRUE(digest->SetValue(value.data()) && IsDirty(digest));
        EXPECT_FALSE(Load(digest, formOf(Bytes(length + 1))));

        const CRefPtr<IDigest> copy = create();
        EXPECT_TRUE(CopyFrom(copy, digest) && CopyFrom(copy, copy) && !IsDirty(copy));
        const CRefPtr<IBase> clone = CloneOf(copy);
        EXPECT_TRUE(IsDirty(clone));
        EXPECT_EQ(Saved(clone), formOf(value));
        EXPECT_FALSE(Load(clone, formOf(Bytes(length - 1))));
    }
}

} // namespace
} // namespace vaq::test
