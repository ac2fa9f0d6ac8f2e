// The value objects: texts, blocks of bytes and digests.
#pragma once

#include "sdk/qxBase.h"

namespace vaq {

inline constexpr GUID IID_ICloneable = "{BA592838-A334-47FD-A894-B0F4691BB38C}"_guid;

struct ICloneable : IBase
{
    static constexpr GUID Ids[] = {IID_ICloneable};

    virtual bool CopyFrom(IBase* source) = 0;
    virtual bool Clone(IBase** clone) = 0;
};

inline constexpr GUID OBJID_String = "{3F05A321-43B7-4578-93C8-CDC5F64A149A}"_guid;
inline constexpr GUID IID_IString = OBJID_String;

enum StringType : DWORD
{
    StringType_Empty,
    StringType_Ansi,
    StringType_Wide,
};

// Holds a narrow or a wide text and gives out either. A text pointer is valid until the object next changes.
struct IString : IBase
{
    static constexpr GUID Ids[] = {IID_IString};

    virtual void Clear() = 0;
    virtual StringType GetType() = 0;
    virtual ULONGLONG GetLength() = 0;
    virtual const char* GetStringA() = 0;
    virtual bool SetStringA(const char* text) = 0;
    virtual bool SetW(const wchar_t* text) = 0;
    virtual bool SetA(const char* text) = 0;
    virtual const wchar_t* GetStringW() = 0;
    virtual bool SetStringW(const wchar_t* text) = 0;

    bool Set(const wchar_t* text) { return SetW(text); }
    bool Set(const char* text) { return SetA(text); }
};

inline constexpr GUID OBJID_Memory = "{31324564-3B13-4533-8999-33990688F5A9}"_guid;
inline constexpr GUID IID_IMemory = OBJID_Memory;

// An address is valid until the block next changes.
struct IMemory : IBase
{
    static constexpr GUID Ids[] = {IID_IMemory};

    virtual void* Allocate(ULONGLONG size) = 0;
    virtual void* Reallocate(ULONGLONG size) = 0;
    virtual void Free() = 0;
    virtual ULONGLONG GetSize() = 0;
    virtual void* GetData() = 0;
    virtual void* SetData(const void* data, ULONGLONG size) = 0;
};

inline constexpr GUID OBJID_Digest16 = "{4FDA34C1-9899-494C-A33D-72BA6BB0F4FD}"_guid;
inline constexpr GUID OBJID_Digest20 = "{4FDA34C2-9899-494C-A33D-72BA6BB0F4FD}"_guid;
inline constexpr GUID OBJID_Digest32 = "{4FDA34C3-9899-494C-A33D-72BA6BB0F4FD}"_guid;
inline constexpr GUID OBJID_Digest64 = "{4FDA34C4-9899-494C-A33D-72BA6BB0F4FD}"_guid;
inline constexpr GUID IID_IDigest = "{ED2A74D7-92B5-46B2-A409-AAD3F9B369C7}"_guid;
inline constexpr GUID IID_IDigest16 = "{ED2A74D8-92B5-46B2-A409-AAD3F9B369C7}"_guid;
inline constexpr GUID IID_IDigest20 = "{ED2A74D9-92B5-46B2-A409-AAD3F9B369C7}"_guid;
inline constexpr GUID IID_IDigest32 = "{ED2A74DA-92B5-46B2-A409-AAD3F9B369C7}"_guid;
inline constexpr GUID IID_IDigest64 = "{ED2A74DB-92B5-46B2-A409-AAD3F9B369C7}"_guid;

enum DigestType : DWORD
{
    DigestType_16 = 1,
    DigestType_20,
    DigestType_32,
    DigestType_64,
};

// Carries a digest of as many bytes as its type says. It computes nothing.
struct IDigest : IBase
{
    static constexpr GUID Ids[] = {IID_IDigest};

    virtual DigestType GetType() = 0;
    virtual bool SetValue(const BYTE* value) = 0;
    virtual const BYTE* GetValue() = 0;
};

} // namespace vaq
