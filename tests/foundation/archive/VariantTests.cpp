#include "foundation/archive/qxVariant.h"
#include "foundation/system/qxComInitializer.h"
#include "tests/foundation/archive/ArchiveOver.h"
#include "tests/probes/ImportHook.h"

namespace vaq::test {
namespace {

constexpr GUID CLSID_Note = "{04030201-0605-0807-090A-0B0C0D0E0F10}"_guid;

// A COM object that persists three bytes, and is its own class factory. It lives on the test's stack.
struct Note : IPersistStream, IDispatch, IClassFactory
{
    HRESULT QueryInterface(REFIID id, void** object) override
    {
        *object = id == IID_IUnknown || id == IID_IDispatch ? static_cast<void*>(AsDispatch())
                  : id == IID_IClassFactory                 ? static_cast<IClassFactory*>(this)
                  : id == IID_IPersistStream && persists    ? static_cast<void*>(static_cast<IPersistStream*>(this))
                                                            : nullptr;
        references += *object ? 1 : 0;
        return *object ? S_OK : E_NOINTERFACE;
    }

    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }

    HRESULT GetClassID(CLSID* id) override
    {
        *id = CLSID_Note;
        return S_OK;
    }

    HRESULT Save(IStream* stream, BOOL) override { return stream->Write(text, 3, nullptr); }
    HRESULT Load(IStream* stream) override { return stream->Read(text, 3, nullptr); }
    HRESULT CreateInstance(IUnknown*, REFIID id, void** object) override { return QueryInterface(id, object); }

    HRESULT IsDirty() override { return E_NOTIMPL; }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT LockServer(BOOL) override { return E_NOTIMPL; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

    IDispatch* AsDispatch() { return this; }

    char text[4] = "abc";
    bool persists = true;
    ULONG references = 0;
};

VARIANT Of(VARTYPE type, auto payload)
{
    VARIANT value = {};
    value.vt = type;
    std::memcpy(&value.llVal, &payload, sizeof(decltype(payload)));
    return value;
}

CVariant Owned(VARIANT value)
{
    CVariant owner;
    owner.Get() = value;
    return owner;
}

template <class Array = CVariantArray, class Element = VARIANT>
VARIANT ArrayOf(std::initializer_list<Element> elements)
{
    Array array;
    EXPECT_TRUE(array.Create(static_cast<DWORD>(elements.size())));
    std::ranges::copy(elements, array.GetElements().begin());
    return array.Detach();
}

Bytes Item(const Bytes& body)
{
    return Hex("0B") + LittleEndian(body.size()) + body;
}

// Empty when the value is refused.
Bytes Written(const VARIANT& value)
{
    ArchiveOver store;
    const bool written = store->WriteVariant(value);
    EXPECT_EQ(written, SizeOf(*store.stream) != 0);
    EXPECT_EQ(store->GetTotal(), SizeOf(*store.stream));
    return BytesOf(store.stream);
}

Bytes Rewritten(const Bytes& item)
{
    CVariant value = Owned(Of(VT_BSTR, SysAllocString(L"replaced")));
    ArchiveOver load(item);
    const bool read = load->ReadVariant(value.Get());
    EXPECT_EQ(PositionOf(load.archive), read ? item.size() : 0);
    return read ? Written(value.Get()) : Bytes();
}

void ExpectBody(VARIANT value, const Bytes& body)
{
    SCOPED_TRACE(value.vt);
    EXPECT_EQ(Written(Owned(value).Get()), Item(body));
    EXPECT_EQ(Rewritten(Item(body)), Item(body));
}

TEST(VariantBody, EveryTypeHasItsBytes)
{
    const std::pair<VARTYPE, size_t> plain[] = {{VT_EMPTY, 0}, {VT_I1, 1}, {VT_UI1, 1}, {VT_I2, 2},  {VT_UI2, 2},
                                                {VT_BOOL, 2},  {VT_I4, 4}, {VT_UI4, 4}, {VT_INT, 4}, {VT_UINT, 4},
                                                {VT_R4, 4},    {VT_I8, 8}, {VT_UI8, 8}, {VT_R8, 8},  {VT_DATE, 8}};
    const ULONGLONG bits = 0x0807060504030201;
    for (const auto& [type, size] : plain) {
        ExpectBody(Of(type, bits), RawBytes(&type, 2) + RawBytes(&bits, size));
    }

    VARIANT decimal = Of(VT_DECIMAL, bits);
    decimal.decVal.scale = 2;
    decimal.decVal.sign = DECIMAL_NEG;
    decimal.decVal.Hi32 = 9;
    ExpectBody(decimal, Hex("0E 00 0E 00 02 80 09 00 00 00 01 02 03 04 05 06 07 08"));
    EXPECT_EQ(Rewritten(Item(Hex("0E 00 08 00") + Bytes(14))), Item(Hex("0E 00 0E 00") + Bytes(14)));

    ExpectBody(Of(VT_BSTR, SysAllocStringByteLen("a\0b", 3)), Hex("08 00 03 00 00 00 61 00 62"));
    ExpectBody(Of(VT_BSTR, BSTR{}), Hex("08 00 00 00 00 00"));
    ExpectBody(ArrayOf({Of(VT_I2, 1), {}}), Hex("0C 20 02 00 00 00 02 00 01 00 00 00"));
    ExpectBody(ArrayOf({}), Hex("0C 20 00 00 00 00"));
    ExpectBody(ArrayOf<CByteArray, BYTE>({1, 2}), Hex("11 20 02 00 00 00 01 02"));
}

TEST(VariantBody, OtherTypesAreRefusedBeforeAnythingIsWritten)
{
    LONG number = 0;
    Note forgetful;
    forgetful.persists = false;
    forgetful.AddRef();
    SAFEARRAYBOUND bounds[] = {{1, 0}, {1, 0}};
    const VARIANT refused[] = {
        Of(VT_NULL, 0),
        Of(VT_CY, 0),
        Of(VT_ERROR, 0),
        Of(VT_BYREF | VT_I4, &number),
        Of(VT_UNKNOWN, nullptr),
        Of(VT_UNKNOWN, forgetful.AsDispatch()),
        Of(VT_ARRAY | VT_VARIANT, nullptr),
        Of(VT_ARRAY | VT_I4, SafeArrayCreateVector(VT_I4, 0, 1)),
        Of(VT_ARRAY | VT_UI1, SafeArrayCreateVector(VT_UI1, 1, 1)),
        Of(VT_ARRAY | VT_UI1, SafeArrayCreate(VT_UI1, 2, bounds)),
        ArrayOf<CByteArray, BYTE>({}),
        ArrayOf({Of(VT_I4, 1), Of(VT_NULL, 0)}),
    };
    for (const VARIANT& value : refused) {
        EXPECT_EQ(Written(Owned(value).Get()), Bytes()) << value.vt;
    }
}

TEST(VariantBody, DamagedBodiesAreRefusedBeforeTheyAreAllocated)
{
    static int allocations;
    const CImportHook texts(GetThisModule(), "SysAllocStringByteLen", +[] { return ++allocations, nullptr; });
    const CImportHook arrays(GetThisModule(), "SafeArrayCreate", +[] { return ++allocations, nullptr; });
    const CImportHook streams(GetThisModule(), "CreateStreamOnHGlobal", +[] { return ++allocations, E_FAIL; });

    for (const char* body :
         {"01 00", "03 40 00 00 00 00", "03 00 07", "03 00 07 00 00 00 00", "11 20 00 00 00 00", "08 00 02 00 00 00 61",
          "0D 00 02 00 00 00 61", "11 20 02 00 00 00 61", "0C 20 02 00 00 00 00 00 00", "0C 20 FF FF FF FF 00 00"}) {
        EXPECT_EQ(Rewritten(Item(Hex(body))), Bytes()) << body;
    }
    EXPECT_EQ(allocations, 0);
}

TEST(VariantBody, ArraysNest128Deep)
{
    VARIANT value = {};
    Bytes body = Hex("00 00");
    const auto wrap = [&] {
        value = ArrayOf({value});
        body = Hex("0C 20 01 00 00 00") + body;
    };
    for (int level = 0; level < 128; ++level) {
        wrap();
    }
    EXPECT_EQ(Written(value), Item(body));
    EXPECT_EQ(Rewritten(Item(body)), Item(body));

    wrap();
    CVariant loaded;
    EXPECT_EQ(Written(value), Bytes());
    EXPECT_FALSE(ArchiveOver(Item(body))->ReadVariant(loaded.Get()));
    EXPECT_EQ(VariantClear(&value), S_OK) << "An array was left locked";
}

TEST(VariantBody, AComObjectPersistsItself)
{
    CComInitializer com;
    ASSERT_HRESULT_SUCCEEDED(com.Initialize(ComModel::Multithreaded));
    Note saved;
    Note loaded;
    DWORD cookie = 0;
    ASSERT_HRESULT_SUCCEEDED(
        CoRegisterClassObject(CLSID_Note, loaded.AsDispatch(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie));

    for (const VARTYPE type : {VT_UNKNOWN, VT_DISPATCH}) {
        const Bytes item = Written(Of(type, saved.AsDispatch()));
        std::strcpy(loaded.text, "---");
        CVariant value;
        ASSERT_TRUE(ArchiveOver(item)->ReadVariant(value.Get()));
        EXPECT_EQ(value.Get().vt, type);
        EXPECT_EQ(value.Get().pdispVal, loaded.AsDispatch());
        EXPECT_STREQ(loaded.text, "abc");
    }

    CoRevokeClassObject(cookie);
    EXPECT_EQ(Rewritten(Written(Of(VT_UNKNOWN, saved.AsDispatch()))), Bytes()) << "The class is gone";
    EXPECT_EQ(saved.references + loaded.references, 0U);
}

TEST(VariantBody, TheSlackOfAComObjectIsZero)
{
    // Windows rounds a block up, which Wine does not.
    const CImportHook roomyBlocks(
        GetThisModule(), "GlobalSize", +[](HGLOBAL block) {
            block = GlobalReAlloc(block, 24, GMEM_MOVEABLE);
            std::memset(static_cast<BYTE*>(GlobalLock(block)) + 19, 0xCC, 5);
            GlobalUnlock(block);
            return SIZE_T{24};
        });
    Note note;
    EXPECT_EQ(Written(Of(VT_UNKNOWN, note.AsDispatch())),
              Item(Hex("0D 00 18 00 00 00") + RawBytes(&CLSID_Note, 16) + Hex("61 62 63") + Bytes(5)));
}

} // namespace
} // namespace vaq::test
