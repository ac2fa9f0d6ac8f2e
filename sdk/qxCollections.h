// The value collections, which are the exchange format of the whole suite.
#pragma once

#include "sdk/qxBase.h"

namespace vaq {

inline constexpr GUID OBJID_IndexValueCollection = "{740AB61D-8B4A-46CC-9D82-86F72E055477}"_guid;
inline constexpr GUID OBJID_KeyValueCollection = "{9958D891-C319-4C6C-BEB9-F9BFB37EA493}"_guid;
inline constexpr GUID IID_IValueCollection = "{D952F923-847F-48DB-B32A-DDAB0C92132E}"_guid;
inline constexpr GUID IID_IIndexValueCollection = OBJID_IndexValueCollection;
inline constexpr GUID IID_IKeyValueCollection = OBJID_KeyValueCollection;

// These numbers are stored in files.
enum ValueType : DWORD
{
    ValueType_Empty,
    ValueType_Bool,
    ValueType_Char,
    ValueType_Byte,
    ValueType_Short,
    ValueType_Word,
    ValueType_Long,
    ValueType_DWord,
    ValueType_LongLong,
    ValueType_ULongLong,
    ValueType_Double,
    ValueType_Guid,
    ValueType_SystemTime,
    ValueType_StringA,
    ValueType_StringW,
    ValueType_Binary,
    ValueType_Variant,
    ValueType_Object,
};

// Typed values under keys or at positions. False means: no such key, a value that cannot be read as that type, a
// buffer that is too small, or a failure. Sizes are in bytes and count a text's terminator.
struct IValueCollection : IBase
{
    static constexpr GUID Ids[] = {IID_IValueCollection};

    virtual size_t GetCount() = 0;
    virtual bool Exists(size_t key) = 0;
    virtual size_t GetSize(size_t key) = 0;
    virtual ValueType GetType(size_t key) = 0;
    virtual bool Remove(size_t key) = 0;
    virtual bool RemoveAll() = 0;

    // Whether getters widen numbers and change the width of texts. On at first.
    virtual bool GetAutoConvert() = 0;
    virtual bool SetAutoConvert(bool on) = 0;
    // Whether objects are cloned, rather than shared, on their way in and out. Off at first.
    virtual bool GetCloneObjects() = 0;
    virtual bool SetCloneObjects(bool on) = 0;

    virtual bool GetObject(size_t key, IBase** object) = 0; // Releases what *object held.
    virtual bool GetVariant(size_t key, VARIANT* value) = 0;
    virtual bool GetBinaryCounted(size_t key, void* buffer, size_t capacity, size_t* copied) = 0;
    virtual bool GetBinary(size_t key, void* buffer, size_t capacity) = 0;
    virtual bool GetStringWCounted(size_t key, wchar_t* buffer, size_t capacity, size_t* copied) = 0;
    virtual bool GetStringW(size_t key, wchar_t* buffer, size_t capacity) = 0;
    virtual bool GetStringACounted(size_t key, char* buffer, size_t capacity, size_t* copied) = 0;
    virtual bool GetStringA(size_t key, char* buffer, size_t capacity) = 0;
    virtual bool GetSystemTime(size_t key, SYSTEMTIME* value) = 0;
    virtual bool GetGuid(size_t key, GUID* value) = 0;
    virtual bool GetDouble(size_t key, double* value) = 0;
    virtual bool GetULongLong(size_t key, ULONGLONG* value) = 0;
    virtual bool GetLongLong(size_t key, LONGLONG* value) = 0;
    virtual bool GetDWord(size_t key, DWORD* value) = 0;
    virtual bool GetLong(size_t key, LONG* value) = 0;
    virtual bool GetWord(size_t key, WORD* value) = 0;
    virtual bool GetShort(size_t key, SHORT* value) = 0;
    virtual bool GetByte(size_t key, BYTE* value) = 0;
    virtual bool GetChar(size_t key, signed char* value) = 0;
    virtual bool GetBool(size_t key, bool* value) = 0;

    virtual bool SetObject(size_t key, IBase* object) = 0;
    virtual bool SetVariant(size_t key, const VARIANT* value) = 0;
    virtual bool SetBinary(size_t key, const void* data, size_t size) = 0;
    virtual bool SetStringW(size_t key, const wchar_t* text) = 0;
    virtual bool SetStringA(size_t key, const char* text) = 0;
    virtual bool SetSystemTime(size_t key, const SYSTEMTIME* value) = 0;
    virtual bool SetGuid(size_t key, const GUID* value) = 0;
    virtual bool SetDouble(size_t key, double value) = 0;
    virtual bool SetULongLong(size_t key, ULONGLONG value) = 0;
    virtual bool SetLongLong(size_t key, LONGLONG value) = 0;
    virtual bool SetDWord(size_t key, DWORD value) = 0;
    virtual bool SetLong(size_t key, LONG value) = 0;
    virtual bool SetWord(size_t key, WORD value) = 0;
    virtual bool SetShort(size_t key, SHORT value) = 0;
    virtual bool SetByte(size_t key, BYTE value) = 0;
    virtual bool SetChar(size_t key, signed char value) = 0;
    virtual bool SetBool(size_t key, bool value) = 0;

    // `copied` receives the bytes needed, also when the buffer is too small for them.
    bool GetBinary(size_t key, void* buffer, size_t capacity, size_t* copied)
    {
        return GetBinaryCounted(key, buffer, capacity, copied);
    }

    bool GetStringW(size_t key, wchar_t* buffer, size_t capacity, size_t* copied)
    {
        return GetStringWCounted(key, buffer, capacity, copied);
    }

    bool GetStringA(size_t key, char* buffer, size_t capacity, size_t* copied)
    {
        return GetStringACounted(key, buffer, capacity, copied);
    }
};

// A list. The key is the position; setters only overwrite, and the Add family appends.
struct IIndexValueCollection : IValueCollection
{
    static constexpr GUID Ids[] = {IID_IIndexValueCollection, IID_IValueCollection};

    virtual bool AddObject(IBase* object) = 0;
    virtual bool AddVariant(const VARIANT* value) = 0;
    virtual bool AddBinary(const void* data, size_t size) = 0;
    virtual bool AddStringW(const wchar_t* text) = 0;
    virtual bool AddStringA(const char* text) = 0;
    virtual bool AddSystemTime(const SYSTEMTIME* value) = 0;
    virtual bool AddGuid(const GUID* value) = 0;
    virtual bool AddDouble(double value) = 0;
    virtual bool AddULongLong(ULONGLONG value) = 0;
    virtual bool AddLongLong(LONGLONG value) = 0;
    virtual bool AddDWord(DWORD value) = 0;
    virtual bool AddLong(LONG value) = 0;
    virtual bool AddWord(WORD value) = 0;
    virtual bool AddShort(SHORT value) = 0;
    virtual bool AddByte(BYTE value) = 0;
    virtual bool AddChar(signed char value) = 0;
    virtual bool AddBool(bool value) = 0;

    bool RemoveAt(size_t index) { return Remove(index); }
};

// A record. A setter creates its key; keys are kept in ascending order.
struct IKeyValueCollection : IValueCollection
{
    static constexpr GUID Ids[] = {IID_IKeyValueCollection, IID_IValueCollection};

    virtual bool GetKeyAt(size_t position, size_t* key) = 0;
};

} // namespace vaq
