#include "tests/foundation/values/Values.h"
#include "tests/probes/AllocationSpy.h"

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <tuple>

namespace vaq::test {
namespace {

// Calls by number, as code from another compiler does.
template <class Result = bool, class... Arguments>
Result CallSlot(IBase* object, size_t slot, Arguments... arguments)
{
    using Function = Result (*)(IBase*, Arguments...);
    return (*reinterpret_cast<Function**>(object))[slot](object, arguments...);
}

constexpr size_t GetterSlotOf(DWORD type)
{
    return 33 - type;
}

std::vector<size_t> KeysOf(IKeyValueCollection* record)
{
    std::vector<size_t> keys;
    for (size_t key = 0; record->GetKeyAt(keys.size(), &key);) {
        keys.push_back(key);
    }
    return keys;
}

TEST(Collections, EachTypeHasItsNumberAndItsSize)
{
    const auto record = RecordOfEverything();
    const auto list = GetObjectAs<IIndexValueCollection>(record, ValueType_Object);
    const size_t sizes[] = {0, 1, 1, 1, 2, 2, 4, 4, 8, 8, 8, 16, 16, 4, 8, 5, 48, Saved(list).size()};
    for (DWORD type = 0; type <= ValueType_Object; ++type) {
        EXPECT_EQ(record->Exists(type), type != 0);
        EXPECT_EQ(record->GetType(type), type);
        EXPECT_EQ(list->GetType(type - 1), type);
        EXPECT_EQ(record->GetSize(type), sizes[type]) << type;
    }
}

TEST(Collections, NumbersTravelThroughTheirSlots)
{
    const auto list = NewList();
    for (DWORD type = ValueType_Bool; type <= ValueType_ULongLong; ++type) {
        const size_t index = type - 1;
        ULONGLONG value = 0;
        ASSERT_TRUE(CallSlot(list, 67 - type, 0ULL) && CallSlot(list, 50 - type, index, 1ULL));
        EXPECT_EQ(CallSlot<DWORD>(list, 6, index), type);
        EXPECT_TRUE(CallSlot(list, GetterSlotOf(type), index, &value) && value == 1);
    }
    size_t key = 0;
    EXPECT_TRUE(CallSlot(RecordOfEverything(), 50, size_t{2}, &key) && key == 3);
}

TEST(Collections, NumbersConvertByTheTable)
{
    // Rows are stored types and columns read ones, from bool to double.
    const char* const allowed[] = {"++++++++++", "++++++++++", "++++++++++", "+--+++++++", "+--+++++++",
                                   "+----+++++", "+----+++++", "+------+++", "+------+++", "+--------+"};
    const LONGLONG stored[] = {1, -2, 3, -4, 5, -6, 7, -8, 9, 10};
    const auto record = RecordOfEverything();
    const CAllocationSpy spy;

    for (DWORD from = ValueType_Bool; from <= ValueType_Object; ++from) {
        for (DWORD to = ValueType_Bool; to <= ValueType_Double; ++to) {
            ULONGLONG read = 0;
            ULONGLONG expected = 0;
            const bool converts = from <= ValueType_Double && allowed[from - 1][to - 1] == '+';
            if (converts && to == ValueType_Double) {
                expected = std::bit_cast<ULONGLONG>(from == to ? 10.5 : static_cast<double>(stored[from - 1]));
            } else if (converts && to == ValueType_Bool) {
                expected = stored[from - 1] > 0;
            } else if (converts) {
                std::memcpy(&expected, &stored[from - 1], record->GetSize(to));
            }
            record->SetAutoConvert(true);
            EXPECT_EQ(CallSlot(record, GetterSlotOf(to), size_t{from}, &read), converts) << from << " to " << to;
            EXPECT_EQ(read, expected) << from << " to " << to;
            record->SetAutoConvert(false);
            EXPECT_EQ(CallSlot(record, GetterSlotOf(to), size_t{from}, &read), from == to) << from << " to " << to;
        }
        EXPECT_EQ(record->GetType(from), from);
    }
    EXPECT_EQ(spy.GetCount(), 0U);
}

TEST(Collections, UnsignedNumbersKeepTheirTopBit)
{
    const auto list = NewList();
    ASSERT_TRUE(list->AddByte(255) && list->AddULongLong(1ULL << 63) && list->AddDouble(NAN));
    signed char same = 0;
    LONG wider = 0;
    double real = 0;
    bool flag = false;
    EXPECT_TRUE(list->GetChar(0, &same) && same == -1);
    EXPECT_TRUE(list->GetLong(0, &wider) && wider == 255);
    EXPECT_TRUE(list->GetDouble(1, &real) && real == 9223372036854775808.0);
    EXPECT_TRUE(list->GetBool(1, &flag) && flag);
    EXPECT_TRUE(list->GetBool(2, &flag) && !flag);
}

TEST(Collections, BuffersLearnTheSizeThatIsNeeded)
{
    const auto record = RecordOfEverything();
    char narrow[5] = {};
    wchar_t wide[4] = {};
    size_t copied = 99;

    EXPECT_TRUE(!record->GetStringA(14, narrow, 3, &copied) && copied == 4);
    EXPECT_TRUE(!record->GetStringW(13, wide, 7, &copied) && copied == 8);
    EXPECT_TRUE(!record->GetBinary(15, narrow, 4, &copied) && copied == 5);
    EXPECT_TRUE(!record->GetStringA(13, nullptr, 4, &copied) && copied == 0);
    EXPECT_FALSE(record->GetStringA(15, narrow, 5) || record->GetBinary(13, narrow, 5));

    EXPECT_TRUE(record->GetStringA(14, narrow, 4) && record->GetStringW(13, wide, 8));
    EXPECT_STREQ(narrow, "abc");
    EXPECT_STREQ(wide, L"abc");
    EXPECT_TRUE(record->GetBinary(15, narrow, 5) && std::string(narrow, 5) == "12345");
}

TEST(Collections, UnacceptableArgumentsChangeNothing)
{
    const auto list = ListOfEverything();
    const Bytes before = Saved(list);
    char buffer[99];

    EXPECT_FALSE(list->AddObject(nullptr) || list->AddVariant(nullptr) || list->AddGuid(nullptr));
    EXPECT_FALSE(list->AddBinary("a", 0) || list->AddBinary(nullptr, 1) || list->SetSystemTime(0, nullptr));
    EXPECT_FALSE(list->SetDWord(list->GetCount(), 1) || list->RemoveAt(list->GetCount()));
    EXPECT_FALSE(list->GetBool(0, nullptr) || list->GetVariant(15, nullptr) || list->GetObject(16, nullptr));
    EXPECT_FALSE(list->GetStringA(12, buffer, sizeof buffer, nullptr) || RecordOfEverything()->GetKeyAt(0, nullptr));
    EXPECT_TRUE(list->SetAutoConvert(true) && list->SetCloneObjects(false));

    EXPECT_FALSE(IsDirty(list));
    EXPECT_EQ(Saved(list), before);
}

TEST(Collections, AListClosesItsGaps)
{
    const auto list = NewList();
    ASSERT_TRUE(list->AddDWord(5) && list->AddBinary(nullptr, 0) && list->AddStringW(nullptr));
    Saved(list);

    EXPECT_TRUE(list->RemoveAt(0) && IsDirty(list));
    EXPECT_EQ(list->GetCount(), 2U);
    EXPECT_TRUE(list->GetType(0) == ValueType_Binary && list->GetSize(0) == 0);
    EXPECT_TRUE(list->GetType(1) == ValueType_StringW && list->GetSize(1) == 2);
}

TEST(Collections, ARecordListsItsKeysInOrderWhileTheyChange)
{
    const auto record = NewRecord();
    ASSERT_TRUE(record->SetBool(30, true) && record->SetBool(~size_t{0}, true) && record->SetBool(20, true));
    EXPECT_EQ(KeysOf(record), (std::vector<size_t>{20, 30, ~size_t{0}}));

    size_t key = 0;
    EXPECT_TRUE(record->GetKeyAt(1, &key) && key == 30);
    EXPECT_TRUE(record->SetBool(10, true) && record->GetKeyAt(1, &key) && key == 20);
    EXPECT_TRUE(record->Remove(20) && record->GetKeyAt(1, &key) && key == 30);
    EXPECT_TRUE(!record->Remove(20) && !record->GetKeyAt(3, &key) && key == 0);
    EXPECT_TRUE(record->RemoveAll() && record->SetBool(1, true) && record->SetBool(2, true));
    EXPECT_TRUE(record->GetKeyAt(1, &key) && key == 2);
}

TEST(Collections, ObjectsAreSharedOrCloned)
{
    const auto record = NewRecord();
    IString* borrowed = nullptr;
    {
        const auto string = CStringImpl::CreateFromText(L"first");
        ASSERT_TRUE(record->SetObject(1, string));
        borrowed = string;
    }
    EXPECT_TRUE(record->SetObject(1, borrowed)) << "The value that is replaced held the only reference";
    EXPECT_EQ(GetObjectAs<IString>(record, 1), borrowed);

    record->SetCloneObjects(true);
    ASSERT_TRUE(record->SetObject(2, borrowed) && borrowed->Set(L"second"));
    GetObjectAs<IString>(record, 2)->Clear();
    EXPECT_STREQ(GetObjectAs<IString>(record, 2)->GetStringW(), L"first");

    EXPECT_FALSE(record->SetObject(2, StreamOf()));
    EXPECT_TRUE(record->GetType(2) == ValueType_Object && !GetObjectAs<IBase>(record, 2));
    EXPECT_TRUE(CloneOf(record));
}

// A collection that clones the objects that it is given, and how an object goes in and out of it.
struct ObjectStore
{
    CRefPtr<IValueCollection> (*create)();
    bool (*put)(IValueCollection& collection, IBase* object);
    size_t key; // Where put leaves it in an empty collection.
};

constexpr ObjectStore kStores[] = {
    {[] { return CRefPtr<IValueCollection>(NewRecord()); },
     [](IValueCollection& collection, IBase* object) { return collection.SetObject(1, object); }, 1},
    {[] { return CRefPtr<IValueCollection>(NewList()); },
     [](IValueCollection& collection, IBase* object) {
         return Query<IIndexValueCollection>(&collection)->AddObject(object);
     },
     0},
};

CRefPtr<IValueCollection> NewCloningCollection(const ObjectStore& store)
{
    CRefPtr<IValueCollection> collection = store.create();
    EXPECT_TRUE(collection->SetCloneObjects(true));
    return collection;
}

TEST(Collections, ACollectionThatClonesKeepsTheObjectAsItWasGiven)
{
    for (const ObjectStore& store : kStores) {
        const CRefPtr<IValueCollection> collection = NewCloningCollection(store);
        const auto string = CStringImpl::CreateFromText(L"given");
        ASSERT_TRUE(store.put(*collection, string) && string->Set(L"changed"));
        const auto stored = GetObjectAs<IString>(collection, store.key);
        ASSERT_TRUE(stored);
        EXPECT_STREQ(stored->GetStringW(), L"given");

        ASSERT_TRUE(collection->Remove(store.key));
        EXPECT_FALSE(store.put(*collection, StreamOf())) << "A stream cannot be cloned";
        EXPECT_EQ(collection->GetCount(), 1U);
        EXPECT_TRUE(collection->GetType(store.key) == ValueType_Object && !GetObjectAs<IBase>(collection, store.key));
    }
}

// Each clones the other, which takes the other's lock, while the other may be doing the same.
TEST(Collections, TwoCollectionsThatCloneMayStoreEachOtherAtOnce)
{
    for (const ObjectStore& store : kStores) {
        const CRefPtr<IValueCollection> collections[] = {NewCloningCollection(store), NewCloningCollection(store)};
        RunOnThreads(2, [&](size_t thread) {
            IValueCollection& target = *collections[thread];
            IValueCollection* source = collections[1 - thread];
            for (int round = 0; round < 2000; ++round) {
                EXPECT_TRUE(store.put(target, source) && target.Remove(store.key));
            }
        });
        EXPECT_EQ(collections[0]->GetCount() + collections[1]->GetCount(), 0U);
    }
}

TEST(Collections, AnOutArgumentMayHoldTheCollectionItself)
{
    const DWORD objects = g_objectCount;
    IKeyValueCollection* record = RecordOfEverything().Detach();
    IBase* current = record;
    EXPECT_TRUE(record->GetObject(ValueType_Object, &current));
    EXPECT_TRUE(Query<IIndexValueCollection>(Adopt(current)));
    EXPECT_EQ(g_objectCount, objects);
}

// A caller's object whose last reference runs a wish. GetVariant lets go of COM objects, GetObject of library ones.
template <class Interface, class Count>
class CLastWish final : public Interface
{
public:
    explicit CLastWish(std::function<void()> wish) : m_wish(std::move(wish)) {}

    LONG QueryInterface(const GUID& /*interfaceId*/, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }

    Count AddRef() override { return ++m_references; }

    Count Release() override
    {
        if (--m_references == 0) {
            m_wish();
        }
        return m_references;
    }

private:
    std::function<void()> m_wish;
    Count m_references = 1;
};

// Stores a number at position or key 0, and reads it into a place that holds a caller's object; 0 when it fails.
struct NumberGetter
{
    bool (*put)(IValueCollection& collection, LONG number);
    LONG (*read)(IValueCollection& collection, std::function<void()> wish);
};

constexpr NumberGetter kGetters[] = {
    {[](IValueCollection& collection, LONG number) {
         VARIANT value = {};
         value.vt = VT_I4;
         value.lVal = number;
         return collection.SetVariant(0, &value);
     },
     [](IValueCollection& collection, std::function<void()> wish) {
         CLastWish<IUnknown, ULONG> held(std::move(wish));
         CVariant value;
         value.Get().vt = VT_UNKNOWN;
         value.Get().punkVal = &held;
         const bool read = collection.GetVariant(0, &value.Get());
         return read && value.Get().vt == VT_I4 ? value.Get().lVal : 0;
     }},
    {[](IValueCollection& collection, LONG number) {
         return collection.SetObject(0, CStringImpl::CreateFromText(std::to_wstring(number).c_str()));
     },
     [](IValueCollection& collection, std::function<void()> wish) {
         CLastWish<IBase, ULONGLONG> held(std::move(wish));
         IBase* object = &held;
         const auto string = collection.GetObject(0, &object) ? Query<IString>(Adopt(object)) : nullptr;
         return string ? std::stol(string->GetStringW()) : 0;
     }},
};

TEST(Collections, ACallersObjectMayCallBackAsItGoes)
{
    constexpr LONG kGone = 0;
    constexpr size_t kWishCount = 4;
    for (const NumberGetter& getter : kGetters) {
        for (const bool isList : {false, true}) {
            for (size_t wish = 0; wish < kWishCount; ++wish) {
                CRefPtr<IValueCollection> collection =
                    isList ? CRefPtr<IValueCollection>(NewList()) : CRefPtr<IValueCollection>(NewRecord());
                IValueCollection* const reached = collection;
                ASSERT_TRUE((!isList || Query<IIndexValueCollection>(reached)->AddBool(false)) &&
                            getter.put(*reached, 1));
                CEvent replaced(false);
                std::optional<CBackground> other;
                // What the caller's object does as it goes, and what the collection holds afterwards.
                const std::tuple<const char*, std::function<void()>, LONG> wishes[kWishCount] = {
                    {"replaces the value", [&] { EXPECT_TRUE(getter.put(*reached, 2)); }, 2},
                    {"removes it", [&] { EXPECT_TRUE(reached->Remove(0)); }, kGone},
                    {"replaces it on another thread",
                     [&] {
                         other.emplace([&] {
                             EXPECT_TRUE(getter.put(*reached, 2));
                             replaced.Set();
                         });
                         EXPECT_TRUE(Await(replaced)) << "The getter holds the lock";
                     },
                     2},
                    {"releases the collection", [&] { collection.Reset(); }, kGone},
                };
                const auto& [what, act, after] = wishes[wish];
                EXPECT_EQ(getter.read(*reached, act), 1) << what;
                other.reset();
                EXPECT_EQ(collection ? getter.read(*collection, [] {}) : kGone, after) << what;
            }
        }
    }
}

// A library object that reads another collection when it is cloned or goes, whichever comes first. Loading makes one
// by its id that does on the loading thread what `t_read` says.
class CReader final : public CObject<ISerializable, ICloneable>
{
public:
    static constexpr GUID Id = "{5B0E2C9A-7D41-4F3B-9E6A-1C8D2F4B7A90}"_guid;
    static inline thread_local std::function<void()> t_read;

    explicit CReader(std::function<void()> read) : m_read(std::move(read)) {}

    static IBase* Create()
    {
        CRefPtr<CReader> reader = NewObject<CReader>(t_read);
        return reader ? reader.Detach()->AsBase() : nullptr;
    }

    bool GetSize(ULONGLONG* size) override
    {
        *size = 0;
        return true;
    }

    bool Save(IByteStream* /*stream*/) override { return true; }
    bool Load(IByteStream* /*stream*/) override { return true; }
    bool IsDirty() override { return false; }
    bool SetDirty(bool /*dirty*/) override { return true; }

    bool GetObjectId(GUID* objectId) override
    {
        *objectId = Id;
        return true;
    }

    bool CopyFrom(IBase* /*source*/) override { return false; }

    bool Clone(IBase** clone) override
    {
        Read();
        return HandOut(NewObject<CReader>([] {})->AsBase(), clone);
    }

private:
    void FinalRelease() override { Read(); }
    void Read()
    {
        if (const auto read = std::exchange(m_read, {})) {
            read();
        }
    }

    std::function<void()> m_read;
};

// One of two threads, each of which works on its own collection while the other works on its own.
struct Side
{
    std::optional<CLastWish<IUnknown, ULONG>> inVariant; // Outlives the collection that may hold it.
    CRefPtr<IValueCollection> collection;
    std::function<void()> read; // Reads the other's collection once the other has begun to read this one.
};

// What a collection holds at key or position 0, and an operation that clones it or lets it go.
struct CallingBack
{
    const char* what;
    bool (*put)(Side& side);
    bool (*act)(Side& side);
};

bool PutReader(Side& side)
{
    return side.collection->SetObject(0, NewObject<CReader>(side.read)->AsBase());
}

bool PutReaderInAVariant(Side& side)
{
    side.inVariant.emplace(side.read);
    CVariant value;
    value.Get().vt = VT_UNKNOWN;
    value.Get().punkVal = &*side.inVariant;
    return side.collection->SetVariant(0, &value.Get());
}

constexpr CallingBack kCallingBack[] = {
    {"Remove", PutReader, [](Side& side) { return side.collection->Remove(0); }},
    {"RemoveAll", PutReader, [](Side& side) { return side.collection->RemoveAll(); }},
    {"RemoveOfAVariant", PutReaderInAVariant, [](Side& side) { return side.collection->Remove(0); }},
    {"Set", PutReader, [](Side& side) { return side.collection->SetDWord(0, 7); }},
    {"Load", PutReader, [](Side& side) { return Load(side.collection, Header(0)); }},
    {"FailedLoad", PutReader, [](Side& side) { return !Load(side.collection, Header(1)); }},
    {"LoadThatReplacesWhatItRead", [](Side& /*side*/) { return true; },
     [](Side& side) {
         return Load(side.collection, Header(2) + ObjectElement(CReader::Id, {}) + DWordElement(0, 7)) &&
                side.collection->GetType(0) == ValueType_DWord;
     }},
    {"LoadThatFailsAfterIt", [](Side& /*side*/) { return true; },
     [](Side& side) { return !Load(side.collection, Header(2) + ObjectElement(CReader::Id, {})); }},
    {"GetObjectThatClones", PutReader,
     [](Side& side) { return side.collection->SetCloneObjects(true) && GetObjectAs<IBase>(side.collection, 0); }},
    {"CloneThatClones", PutReader,
     [](Side& side) { return side.collection->SetCloneObjects(true) && CloneOf(side.collection); }},
};

class CollectionsCallingBack : public testing::TestWithParam<CallingBack>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(GetInstanceFactory());
        ASSERT_EQ(GetInstanceFactory()->RegisterCreator(CReader::Id, CReader::Create), LIB_S_OK);
    }
};

// Each thread's collection holds an object that reads the other thread's collection as it is cloned or goes. Had a
// collection held its lock meanwhile, each thread would wait for ever for the lock that the other holds.
TEST_P(CollectionsCallingBack, TwoThreadsWaitForNoLock)
{
    const CallingBack& operation = GetParam();
    for (const bool isList : {false, true}) {
        CEvent reading[2] = {CEvent(false), CEvent(false)};
        CEvent done[2] = {CEvent(false), CEvent(false)};
        Side sides[2];
        for (size_t side = 0; side < 2; ++side) {
            sides[side].collection =
                isList ? CRefPtr<IValueCollection>(NewList()) : CRefPtr<IValueCollection>(NewRecord());
            sides[side].read = [&, side] {
                reading[side].Set();
                EXPECT_TRUE(Await(reading[1 - side])) << "The other thread's object was not called";
                static_cast<void>(sides[1 - side].collection->GetCount());
            };
            ASSERT_TRUE((!isList || Query<IIndexValueCollection>(sides[side].collection)->AddBool(false)) &&
                        operation.put(sides[side]));
        }
        std::optional<CBackground> threads[2];
        for (size_t side = 0; side < 2; ++side) {
            threads[side].emplace([&, side] {
                CReader::t_read = sides[side].read;
                EXPECT_TRUE(operation.act(sides[side]));
                done[side].Set();
            });
        }
        for (size_t side = 0; side < 2; ++side) {
            ASSERT_TRUE(Await(done[side]))
                << (isList ? "A list's " : "A record's ") << operation.what << " holds its lock";
            EXPECT_TRUE(reading[side].Lock(0, false)) << operation.what << " called no object";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, CollectionsCallingBack, testing::ValuesIn(kCallingBack),
                         [](const auto& operation) { return operation.param.what; });

TEST(Collections, ThreadsShareOne)
{
    const auto list = NewList();
    RunOnThreads(4, [&](size_t thread) {
        for (DWORD round = 0; round < 500; ++round) {
            ULONGLONG first = 9;
            EXPECT_TRUE(list->AddDWord(static_cast<DWORD>(thread)) && list->GetULongLong(0, &first) && first < 4);
            EXPECT_TRUE(round % 50 != 0 || CloneOf(list));
        }
    });
    EXPECT_EQ(list->GetCount(), 2000U);
}

TEST(CollectionConvert, ReadsTextsOfEitherWidthAndBlocks)
{
    using namespace ValueCollectionConvert;
    const auto record = RecordOfEverything();
    CStringA narrow;
    CStringW wide;
    CMemory block;
    for (const size_t key : {ValueType_StringA, ValueType_StringW}) {
        EXPECT_TRUE(GetStringA(record, key, narrow) && narrow == "abc");
        EXPECT_TRUE(GetStringW(record, key, wide) && wide == L"abc");
    }
    EXPECT_TRUE(SetStringW(record, 20, L"") && GetStringW(record, 20, wide) && wide.IsEmpty());
    EXPECT_TRUE(GetMemory(record, ValueType_Binary, block));
    EXPECT_EQ(RawBytes(block.GetData(), block.GetSize()), Hex("31 32 33 34 35"));

    record->SetAutoConvert(false);
    EXPECT_FALSE(GetStringW(record, ValueType_StringA, wide) || GetStringW(record, ValueType_DWord, wide));
    EXPECT_FALSE(GetStringW(record, 99, wide) || GetMemory(record, 99, block) || GetStringW(nullptr, 1, wide));
}

TEST(CollectionConvert, AccessorsDifferInWhatAMissingKeyDoes)
{
    const auto record = RecordOfEverything();
    CRefPtr<IIndexValueCollection> list;
    CRefPtr<IKeyValueCollection> inner;
    CRefPtr<IString> string;
    ASSERT_TRUE(GetListValue(record, 17, list) && GetCollectionValue(list, 19, inner));

    EXPECT_TRUE(!GetListValue(record, 99, list) && list);
    EXPECT_TRUE(!GetCollectionValue(record, 99, inner) && !inner);
    EXPECT_TRUE(GetStringValue(list, 16, string) && !GetStringValue(list, 99, string) && string);
    EXPECT_TRUE(!GetStringValue(list, 19, string) && !string);
    EXPECT_TRUE(GetStringValue2(list, 16, string) && !GetStringValue2(list, 99, string) && !string);
}

} // namespace
} // namespace vaq::test
