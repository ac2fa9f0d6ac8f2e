#include "tests/foundation/values/Values.h"

namespace vaq::test {
namespace {

constexpr SYSTEMTIME kTime = {2024, 2, 4, 29, 1, 2, 3, 4};

CVariant NestedVariant()
{
    CByteArray bytes;
    CVariantArray array;
    EXPECT_TRUE(bytes.Create(3) && array.Create(2));
    array.GetElements()[0] = bytes.Detach();
    array.GetElements()[1].vt = VT_BSTR;
    array.GetElements()[1].bstrVal = SysAllocString(L"in an array");
    CVariant value;
    value.Get() = array.Detach();
    return value;
}

} // namespace

Bytes Saved(IBase* object)
{
    const auto serializable = Query<ISerializable>(object);
    const auto stream = StreamOf();
    if (!serializable || !serializable->Save(stream)) {
        return {};
    }
    EXPECT_EQ(SizeOf(*serializable), SizeOf(*stream));
    return BytesOf(stream);
}

bool Load(IBase* object, const Bytes& bytes)
{
    return Query<ISerializable>(object)->Load(StreamOf(bytes));
}

bool IsDirty(IBase* object)
{
    return Query<ISerializable>(object)->IsDirty();
}

bool CopyFrom(IBase* target, IBase* source)
{
    return Query<ICloneable>(target)->CopyFrom(source);
}

CRefPtr<IBase> CloneOf(IBase* object)
{
    CRefPtr<IBase> clone;
    const bool cloned = Query<ICloneable>(object)->Clone(clone.Put());
    EXPECT_EQ(cloned, clone != nullptr);
    return clone;
}

Bytes Header(size_t count)
{
    return Hex("06 01 00 00 00 0A 01 0A 00  06 01 00 00 00 03") + LittleEndian(count);
}

Bytes DWordElement(size_t key, size_t value)
{
    return Hex("03") + LittleEndian(key) + Hex("01 07 03") + LittleEndian(value);
}

Bytes ObjectElement(const GUID& objectId, const Bytes& form)
{
    return Hex("03 00 00 00 00 01 11 09 10 00 00 00") + RawBytes(&objectId, sizeof objectId) + Hex("09") +
           LittleEndian(form.size()) + form;
}

CRefPtr<IIndexValueCollection> ListOfEverything()
{
    const Bytes block(200, 0xB1);
    const auto memory = CMemoryImpl::Create();
    const auto digest = CDigest20::Create();
    const auto record = NewRecord();
    EXPECT_TRUE(memory->SetData(block.data(), block.size()) && digest->SetValue(block.data()) &&
                record->SetBool(1, true));

    const auto list = NewList();
    EXPECT_TRUE(list->AddBool(true) && list->AddChar(-2) && list->AddByte(3) && list->AddShort(-4) &&
                list->AddWord(5) && list->AddLong(-6) && list->AddDWord(7) && list->AddLongLong(-8) &&
                list->AddULongLong(9) && list->AddDouble(10.5) && list->AddGuid(&OBJID_String) &&
                list->AddSystemTime(&kTime) && list->AddStringA("a narrow text on the heap") &&
                list->AddStringW(L"a wide text on the heap") && list->AddBinary(block.data(), block.size()) &&
                list->AddVariant(&NestedVariant().Get()) &&
                list->AddObject(CStringImpl::CreateFromText(L"a string object")) && list->AddObject(memory) &&
                list->AddObject(digest) && list->AddObject(record));
    return list;
}

CRefPtr<IKeyValueCollection> RecordOfEverything()
{
    const auto record = NewRecord();
    EXPECT_TRUE(record->SetBool(1, true) && record->SetChar(2, -2) && record->SetByte(3, 3) &&
                record->SetShort(4, -4) && record->SetWord(5, 5) && record->SetLong(6, -6) && record->SetDWord(7, 7) &&
                record->SetLongLong(8, -8) && record->SetULongLong(9, 9) && record->SetDouble(10, 10.5) &&
                record->SetGuid(11, &OBJID_String) && record->SetSystemTime(12, &kTime) &&
                record->SetStringA(13, "abc") && record->SetStringW(14, L"abc") && record->SetBinary(15, "12345", 5) &&
                record->SetVariant(16, &NestedVariant().Get()) && record->SetObject(17, ListOfEverything()));
    return record;
}

} // namespace vaq::test
