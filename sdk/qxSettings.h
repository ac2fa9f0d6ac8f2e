// The settings store, qxSet.dll: keys addressed by backslash paths, each holding named values.
//
// Values set on a key object are stored when the key is put back, through the manager or a batch. A missing key or
// value answers LIB_E_NOT_FOUND, and a failed get leaves the caller's variable alone.
#pragma once

#include "sdk/qxValues.h"

namespace vaq {

inline constexpr GUID CLSID_SettingsManager = "{E36AE7A0-40A3-490D-9E30-88D026AC6842}"_guid;
inline constexpr GUID IID_ISettingsManager = "{2FEE0A1F-664D-451A-92A6-1842914B8D8F}"_guid;
inline constexpr GUID IID_ISettingsManagerEx = "{EE8265FF-F32E-4198-A926-76F10940878D}"_guid;
inline constexpr GUID IID_ISettingsBatchSource = "{C2B81A0A-D2A1-461C-8605-D9552AA6316D}"_guid;
inline constexpr GUID IID_ISettingsKeyList = "{6FF0A0B4-4EEB-4474-BC98-59608322D3D1}"_guid;
inline constexpr GUID IID_ISettingsString = "{9AF73006-DA9E-44E5-913E-3597B2ACC440}"_guid;
inline constexpr GUID IID_ISettingsQword = "{7F005813-C65B-41E7-A1C0-7000D1AB050F}"_guid;

// One key.
struct ISettings : IBase
{
    virtual LibResult GetDword(const wchar_t* name, DWORD* value) = 0;
    RESERVED_SLOTS(4)
    virtual LibResult PutDword(const wchar_t* name, DWORD value) = 0;
    RESERVED_SLOTS(6)
    // After LIB_E_INSUFFICIENT_BUFFER, `characters` holds the count that is needed.
    virtual LibResult GetString(const wchar_t* name, wchar_t* buffer, DWORD* characters) = 0;
    RESERVED_SLOTS(8)
    virtual LibResult PutString(const wchar_t* name, const wchar_t* text) = 0;
    RESERVED_SLOTS(10, 11, 12)
    virtual LibResult PutBinary(const wchar_t* name, const void* data, DWORD size) = 0;
    RESERVED_SLOTS(14, 15, 16)
    virtual LibResult EnumerateSubKeys(IBase** list) = 0; // The answer has ISettingsKeyList.
};

// Asked of a key.
struct ISettingsString : IBase
{
    static constexpr GUID Ids[] = {IID_ISettingsString};

    RESERVED_SLOTS(3, 4, 5, 6, 7, 8, 9)
    RESERVED_SLOTS(10, 11, 12, 13, 14, 15, 16, 17, 18)
    virtual LibResult GetString(const wchar_t* name, IString** value) = 0;
};

// Asked of a key.
struct ISettingsQword : IBase
{
    static constexpr GUID Ids[] = {IID_ISettingsQword};

    RESERVED_SLOTS(3, 4, 5, 6, 7, 8, 9)
    RESERVED_SLOTS(10, 11, 12, 13, 14, 15, 16, 17, 18, 19)
    RESERVED_SLOTS(20, 21, 22, 23, 24, 25, 26, 27, 28, 29)
    RESERVED_SLOTS(30, 31)
    virtual LibResult GetQword(const wchar_t* name, ULONGLONG* value) = 0;
    RESERVED_SLOTS(33)
    virtual LibResult PutQword(const wchar_t* name, ULONGLONG value) = 0;
};

struct ISettingsKeyList : IBase
{
    static constexpr GUID Ids[] = {IID_ISettingsKeyList};

    virtual LibResult GetCount(DWORD* count) = 0;
    RESERVED_SLOTS(4, 5)
    virtual LibResult GetAt(DWORD index, IString** name, DWORD* detail) = 0;
};

struct ISettingsKeyEnumerator : IBase
{
    virtual LibResult GetCount(DWORD* count) = 0;
    virtual LibResult GetName(DWORD index, wchar_t* buffer, DWORD* characters) = 0;
};

// What the two manager interfaces begin with.
struct ISettingsSource : IBase
{
    virtual LibResult CreateSettings(const wchar_t* path, ISettings** key) = 0;
    RESERVED_SLOTS(4)
    virtual LibResult GetSettings(const wchar_t* path, ISettings** key) = 0;
    RESERVED_SLOTS(6)
};

struct ISettingsManager : ISettingsSource
{
    static constexpr GUID Ids[] = {IID_ISettingsManager};

    virtual LibResult PutSettings(ISettings* key) = 0;
    virtual LibResult OpenKeyEnumerator(const wchar_t* path, ISettingsKeyEnumerator** enumerator) = 0;
};

struct ISettingsManagerEx : ISettingsSource
{
    static constexpr GUID Ids[] = {IID_ISettingsManagerEx};

    RESERVED_SLOTS(7, 8, 9)
    RESERVED_SLOTS(10, 11, 12, 13, 14, 15, 16, 17, 18, 19)
    RESERVED_SLOTS(20, 21, 22, 23, 24, 25, 26)
    virtual LibResult PutSettings(ISettings* key, bool flag) = 0;
    virtual LibResult DeleteSettings(const wchar_t* path, bool flag) = 0;
};

// Collects keys, and stores them at End.
struct ISettingsBatch : IBase
{
    RESERVED_SLOTS(3)
    virtual LibResult PutSettings(ISettings* key, bool flag) = 0;
    RESERVED_SLOTS(5, 6, 7)
    virtual LibResult End() = 0;
};

// Asked of the manager.
struct ISettingsBatchSource : IBase
{
    static constexpr GUID Ids[] = {IID_ISettingsBatchSource};

    RESERVED_SLOTS(3, 4, 5, 6, 7, 8, 9)
    RESERVED_SLOTS(10, 11, 12, 13, 14, 15, 16, 17, 18, 19)
    RESERVED_SLOTS(20, 21, 22, 23, 24, 25, 26, 27, 28, 29)
    RESERVED_SLOTS(30, 31, 32, 33, 34, 35, 36, 37, 38, 39)
    RESERVED_SLOTS(40)
    virtual LibResult CreateBatch(ISettingsBatch** batch, void* reserved) = 0;
};

} // namespace vaq
