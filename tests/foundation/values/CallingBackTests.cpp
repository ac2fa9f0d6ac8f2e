// A stream, or an object that a collection holds, that calls back into the value object which is being saved,
// measured or loaded, and tries to change it.

#include "platform/qxScopedValue.h"
#include "tests/foundation/values/Values.h"

namespace vaq::test {
namespace {

// What the stream and the held object try, each time they are called while the test has armed them.
struct Attempts
{
    std::function<bool()> change; // Answers whether the change took effect; one without an answer says false.
    size_t made = 0;
    size_t tookEffect = 0;
    bool inside = false;

    void Make()
    {
        if (!change || inside) {
            return;
        }
        const CScopedValue within(inside, true);
        ++made;
        tookEffect += change() ? 1 : 0;
    }
};

thread_local Attempts t_attempts;

class CCallingBackStream final : public CObject<IByteStream>
{
public:
    explicit CCallingBackStream(const Bytes& bytes) : m_stream(StreamOf(bytes)) {}

    bool GetSize(ULONGLONG* size) override { return m_stream->GetSize(size); }
    bool SetSize(ULONGLONG size) override { return m_stream->SetSize(size); }
    bool GetPosition(ULONGLONG* position) override { return m_stream->GetPosition(position); }
    bool SetPosition(ULONGLONG position) override { return m_stream->SetPosition(position); }

    bool Write(const void* data, ULONGLONG count) override
    {
        t_attempts.Make();
        return m_stream->Write(data, count);
    }

    bool Read(void* buffer, ULONGLONG count) override
    {
        t_attempts.Make();
        return m_stream->Read(buffer, count);
    }

    Bytes GetBytes() { return BytesOf(m_stream); }

private:
    const CRefPtr<CMemoryStreamImpl> m_stream;
};

// Saves itself as nothing. Loading makes one by its id.
class CCallingBack final : public CObject<ISerializable>
{
public:
    static constexpr GUID Id = "{0E7A4C62-95B1-4D08-A3F7-6B2C1D9E8F54}"_guid;

    static IBase* Create() { return NewObject<CCallingBack>().Detach()->AsBase(); }

    bool GetSize(ULONGLONG* size) override
    {
        t_attempts.Make();
        *size = 0;
        return true;
    }

    bool Save(IByteStream* /*stream*/) override
    {
        t_attempts.Make();
        return true;
    }

    bool Load(IByteStream* /*stream*/) override
    {
        t_attempts.Make();
        return true;
    }

    bool IsDirty() override { return false; }
    bool SetDirty(bool /*dirty*/) override { return true; }

    bool GetObjectId(GUID* objectId) override
    {
        *objectId = Id;
        return true;
    }
};

// The type of a record in a VARIANT, which the VARIANT's copy asks for the record's size and then to copy it.
class CCallingBackRecord final : public IRecordInfo
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID /*interfaceId*/, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override { return --m_references; }

    HRESULT STDMETHODCALLTYPE GetSize(ULONG* size) override
    {
        t_attempts.Make();
        *size = sizeof(DWORD);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE RecordCopy(void* existing, void* copy) override
    {
        t_attempts.Make();
        std::memcpy(copy, existing, sizeof(DWORD));
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE RecordInit(void* /*record*/) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RecordClear(void* /*record*/) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetGuid(GUID* /*id*/) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetName(BSTR* /*name*/) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(ITypeInfo** /*type*/) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetField(void*, LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFieldNoCopy(void*, LPCOLESTR, VARIANT*, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PutField(ULONG, void*, LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PutFieldNoCopy(ULONG, void*, LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFieldNames(ULONG*, BSTR*) override { return E_NOTIMPL; }
    BOOL STDMETHODCALLTYPE IsMatchingType(IRecordInfo* other) override { return other == this; }
    void* STDMETHODCALLTYPE RecordCreate() override { return nullptr; }
    HRESULT STDMETHODCALLTYPE RecordCreateCopy(void*, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RecordDestroy(void*) override { return E_NOTIMPL; }

    ULONG m_references = 1;
};

using Change = std::function<bool(IBase& target)>;

// One kind of value object: a value of it that is large enough for freed memory to show, another one, and what may be
// tried on it. A collection holds a calling-back object at key or position 0 when asked to.
struct Kind
{
    const char* what;
    std::function<CRefPtr<IBase>(bool holdsCaller)> make;
    std::function<CRefPtr<IBase>(bool holdsCaller)> makeOther;
    std::vector<std::pair<const char*, Change>> changes;
};

const std::wstring kLongText(300, L'x');
const Bytes kBlock(1000, 0xA5);
const Bytes kOtherBlock(500, 0x5A);

const BYTE kDigest[20] = {1, 2, 3};
const BYTE kOtherDigest[20] = {4, 5, 6};

CRefPtr<IBase> Digest(const BYTE* value)
{
    const CRefPtr<IDigest> digest = CDigest20::Create();
    EXPECT_TRUE(digest->SetValue(value));
    return digest;
}

template <class Collection>
CRefPtr<IBase> MakeCollection(bool holdsCaller, bool other)
{
    CRefPtr<Collection> collection;
    if constexpr (std::is_same_v<Collection, IKeyValueCollection>) {
        collection = NewRecord();
        for (size_t key = 0; key < (other ? 2 : 4); ++key) {
            collection->SetBool(other ? 10 * key : key, false);
        }
    } else {
        collection = NewList();
        for (size_t count = 0; count < (other ? 2 : 4); ++count) {
            collection->AddBool(false);
        }
    }
    const bool filled =
        (holdsCaller ? collection->SetObject(0, CCallingBack::Create()) : collection->SetStringW(0, L"first")) &&
        (other ? collection->SetStringA(1, "other")
               : collection->SetStringW(1, kLongText.c_str()) &&
                     collection->SetBinary(2, kBlock.data(), kBlock.size()) && collection->SetDWord(3, 7));
    EXPECT_TRUE(filled);
    return collection;
}

template <class Collection>
Kind CollectionKind(const char* what)
{
    const auto loadsAnew = [](IBase& target) { return Load(&target, Saved(MakeCollection<Collection>(false, true))); };
    return {what,
            [](bool holdsCaller) { return MakeCollection<Collection>(holdsCaller, false); },
            [](bool holdsCaller) { return MakeCollection<Collection>(holdsCaller, true); },
            {
                {"loads it anew", loadsAnew},
                {"empties it", [](IBase& target) { return Query<Collection>(&target)->RemoveAll(); }},
                {"removes its first value", [](IBase& target) { return Query<Collection>(&target)->Remove(0); }},
                {"replaces a text", [](IBase& target) { return Query<Collection>(&target)->SetStringW(1, L"y"); }},
                {"changes a flag", [](IBase& target) { return Query<Collection>(&target)->SetAutoConvert(false); }},
            }};
}

std::vector<Kind> Kinds()
{
    const auto string = [](const std::wstring& text) -> CRefPtr<IBase> {
        return CStringImpl::CreateFromText(text.c_str());
    };
    const auto memory = [](const Bytes& bytes) -> CRefPtr<IBase> {
        const CRefPtr<IMemory> block = CMemoryImpl::Create();
        EXPECT_TRUE(block->SetData(bytes.data(), bytes.size()));
        return block;
    };
    return {
        CollectionKind<IKeyValueCollection>("record"),
        CollectionKind<IIndexValueCollection>("list"),
        {"string",
         [=](bool) { return string(kLongText); },
         [=](bool) { return string(L"other"); },
         {
             {"loads it anew", [=](IBase& target) { return Load(&target, Saved(string(L"other"))); }},
             {"sets another text", [](IBase& target) { return Query<IString>(&target)->SetStringW(L"y"); }},
             {"sets a narrow text", [](IBase& target) { return Query<IString>(&target)->SetStringA("y"); }},
             {"clears it",
              [](IBase& target) {
                  Query<IString>(&target)->Clear();
                  return false;
              }},
         }},
        {"digest",
         [](bool) { return Digest(kDigest); },
         [](bool) { return Digest(kOtherDigest); },
         {
             {"loads it anew", [](IBase& target) { return Load(&target, Saved(Digest(kOtherDigest))); }},
             {"sets another value", [](IBase& target) { return Query<IDigest>(&target)->SetValue(kOtherDigest); }},
             {"copies another",
              [](IBase& target) { return Query<ICloneable>(&target)->CopyFrom(Digest(kOtherDigest)); }},
         }},
        {"memory block",
         [=](bool) { return memory(kBlock); },
         [=](bool) { return memory(kOtherBlock); },
         {
             {"loads it anew", [=](IBase& target) { return Load(&target, Saved(memory(kOtherBlock))); }},
             {"gives it other bytes",
              [](IBase& target) {
                  return Query<IMemory>(&target)->SetData(kOtherBlock.data(), kOtherBlock.size()) != nullptr;
              }},
             {"resizes it", [](IBase& target) { return Query<IMemory>(&target)->Reallocate(5000) != nullptr; }},
             {"allocates anew", [](IBase& target) { return Query<IMemory>(&target)->Allocate(5000) != nullptr; }},
             {"frees it",
              [](IBase& target) {
                  Query<IMemory>(&target)->Free();
                  return false;
              }},
         }},
    };
}

enum class Operation
{
    Save,
    Measure,
    Load,
};

class ChangesFromInside : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(GetInstanceFactory());
        ASSERT_EQ(GetInstanceFactory()->RegisterCreator(CCallingBack::Id, CCallingBack::Create), LIB_S_OK);
    }

    void TearDown() override { t_attempts = {}; }

    // Runs the operation with the change armed. Only the stream or the held object tries it.
    static void Run(Operation operation, const Kind& kind, bool fromStream, const Change& change)
    {
        const CRefPtr<IBase> target = kind.make(!fromStream);
        const CRefPtr<ISerializable> serializable = Query<ISerializable>(target);
        const Bytes before = Saved(target);
        const auto collection = Query<IValueCollection>(target);
        const size_t valueSize = collection ? collection->GetSize(0) : 0;
        const Bytes form = Saved(kind.makeOther(!fromStream));
        ASSERT_FALSE(before.empty() || form.empty());

        const Bytes input = operation == Operation::Load ? form : Bytes{};
        const CRefPtr<CCallingBackStream> callingBack = NewObject<CCallingBackStream>(input);
        const CRefPtr<CMemoryStreamImpl> plain = StreamOf(input);
        IByteStream* const stream = fromStream ? static_cast<IByteStream*>(callingBack) : plain;
        t_attempts = {[&] { return change(*target); }};
        switch (operation) {
        case Operation::Save:
            EXPECT_TRUE(serializable->Save(stream));
            EXPECT_EQ(fromStream ? callingBack->GetBytes() : BytesOf(plain), before)
                << "The save wrote what the object was not";
            break;
        case Operation::Measure:
            EXPECT_EQ(SizeOf(*serializable), before.size());
            EXPECT_EQ(collection ? collection->GetSize(0) : 0, valueSize);
            break;
        case Operation::Load:
            EXPECT_TRUE(serializable->Load(stream));
            break;
        }
        const Attempts attempts = std::exchange(t_attempts, {});
        EXPECT_GT(attempts.made, 0U) << "Nothing called back";
        EXPECT_EQ(attempts.tookEffect, 0U) << "A change was not refused";
        EXPECT_EQ(Saved(target), operation == Operation::Load ? form : before);
    }
};

// A save that succeeds wrote the object as it was when it began, a load that succeeds leaves what its stream held, and
// no change from inside takes effect.
TEST_F(ChangesFromInside, AreRefusedAndTheObjectStaysWhole)
{
    constexpr std::pair<Operation, const char*> kOperations[] = {
        {Operation::Save, "saving"}, {Operation::Measure, "measuring"}, {Operation::Load, "loading"}};
    for (const Kind& kind : Kinds()) {
        for (const auto& [operation, doing] : kOperations) {
            for (const bool fromStream : {true, false}) {
                const bool holdsObjects = Query<IValueCollection>(kind.make(false)) != nullptr;
                // Measuring calls no stream, and only collections hold objects.
                if ((fromStream && operation == Operation::Measure) || (!fromStream && !holdsObjects)) {
                    continue;
                }
                for (const auto& [what, change] : kind.changes) {
                    SCOPED_TRACE(testing::Message() << doing << " a " << kind.what << " whose "
                                                    << (fromStream ? "stream " : "held object ") << what);
                    Run(operation, kind, fromStream, change);
                }
            }
        }
    }
}

// The size cache is the one setting that may be switched from inside. The save or the measure in progress keeps the
// setting it began with, so that what it caches is the size of the form it made, and the next one follows the switch.
TEST_F(ChangesFromInside, TheSizeCacheSwitchedOnFromInsideServesFromTheNextSaveOrMeasure)
{
    constexpr struct
    {
        bool fromStream;
        Operation operation;
        const char* what;
    } kCases[] = {
        {true, Operation::Save, "the stream, as the record is saved"},
        {false, Operation::Save, "the held object, as the record is saved"},
        {false, Operation::Measure, "the held object, as the record is measured"}, // A measure calls no stream.
    };
    for (const auto& [fromStream, operation, what] : kCases) {
        SCOPED_TRACE(what);
        const CRefPtr<IBase> target = MakeCollection<IKeyValueCollection>(/*holdsCaller=*/!fromStream, false);
        const CRefPtr<ISerializable2> serializable = Query<ISerializable2>(target);
        const Bytes before = Saved(target);
        const CRefPtr<CCallingBackStream> callingBack = NewObject<CCallingBackStream>(Bytes{});
        const CRefPtr<CMemoryStreamImpl> plain = StreamOf();
        t_attempts = {[&] { return serializable->SetCacheSize(true); }};
        if (operation == Operation::Save) {
            EXPECT_TRUE(serializable->Save(fromStream ? static_cast<IByteStream*>(callingBack) : plain));
            EXPECT_EQ(fromStream ? callingBack->GetBytes() : BytesOf(plain), before)
                << "The save did not keep its setting";
        } else {
            EXPECT_EQ(SizeOf(*serializable), before.size()) << "The measure did not keep its setting";
        }
        const Attempts attempts = std::exchange(t_attempts, {});
        ASSERT_GT(attempts.made, 0U) << "Nothing called back";
        EXPECT_EQ(attempts.tookEffect, attempts.made);
        EXPECT_TRUE(serializable->GetCacheSize());

        // In this order: each of the saves would mend the cached size.
        const ULONGLONG size = SizeOf(*serializable);
        const CRefPtr<IKeyValueCollection> parent = NewRecord();
        ASSERT_TRUE(parent->SetObject(0, target));
        EXPECT_FALSE(Saved(parent).empty()) << "The parent measured the record wrongly";
        const Bytes after = Saved(target);
        EXPECT_EQ(size, after.size());
        EXPECT_EQ(after.size(), before.size() + 11) << "The form has no cached size"; // A Bool and a ULongLong item.
    }
}

// Copying a VARIANT out of a collection, or the collection itself, runs the code of a record that the VARIANT holds.
TEST_F(ChangesFromInside, ARecordInAVariantCannotChangeTheCollectionThatItIsCopiedOutOf)
{
    CCallingBackRecord type;
    DWORD record = 7;
    for (const bool clone : {false, true}) {
        const CRefPtr<IKeyValueCollection> collection = NewRecord();
        {
            CVariant value;
            value.Get().vt = VT_RECORD;
            value.Get().pvRecord = &record;
            value.Get().pRecInfo = &type;
            ASSERT_TRUE(collection->SetVariant(0, &value.Get()) && collection->SetDWord(1, 1));
            static_cast<void>(value.Detach()); // The record is the test's.
        }
        t_attempts = {[&] { return collection->Remove(0) || collection->RemoveAll(); }};
        CVariant copy;
        EXPECT_TRUE(clone ? CloneOf(collection) != nullptr : collection->GetVariant(0, &copy.Get())) << clone;
        const Attempts attempts = std::exchange(t_attempts, {});
        EXPECT_GT(attempts.made, 0U) << clone;
        EXPECT_EQ(attempts.tookEffect, 0U) << clone;
        EXPECT_EQ(collection->GetCount(), 2U) << clone;
    }
}

// What a collection holds is not the collection, and the stream may change it: but not between its measure and its
// save, which would leave part of the window that it was measured for as bytes that were never the object's.
TEST_F(ChangesFromInside, AHeldObjectThatShrinksAfterItWasMeasuredFailsTheSave)
{
    const CRefPtr<IKeyValueCollection> record = NewRecord();
    const CRefPtr<IString> text = CStringImpl::CreateFromText(kLongText.c_str());
    ASSERT_TRUE(record->SetObject(1, text));
    t_attempts = {[&] { return text->SetStringW(kLongText.substr(0, text->GetLength() - 1).c_str()); }};
    const CRefPtr<CCallingBackStream> stream = NewObject<CCallingBackStream>(Bytes{});
    EXPECT_FALSE(Query<ISerializable>(record)->Save(stream));
    EXPECT_GT(t_attempts.tookEffect, 0U);
}

} // namespace
} // namespace vaq::test
