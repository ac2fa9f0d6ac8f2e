// Byte streams, and objects that save themselves into them.
#pragma once

#include "sdk/qxBase.h"

namespace vaq {

inline constexpr GUID IID_IByteStream = "{5ADE9677-53A9-4827-A659-5595C923EFE3}"_guid;
inline constexpr GUID IID_ISerializable = "{E53AF6AF-D199-4FB5-BD18-4D072CD35694}"_guid;
inline constexpr GUID IID_ISerializable2 = "{601AEC8F-CF85-4062-AF9D-C4AFE3A9FA3F}"_guid;

// A read or a write moves all of its bytes or fails.
struct IByteStream : IBase
{
    static constexpr GUID Ids[] = {IID_IByteStream};

    virtual bool GetSize(ULONGLONG* size) = 0;
    virtual bool SetSize(ULONGLONG size) = 0; // Leaves the position at 0.
    virtual bool GetPosition(ULONGLONG* position) = 0;
    virtual bool SetPosition(ULONGLONG position) = 0;
    virtual bool Write(const void* data, ULONGLONG count) = 0;
    virtual bool Read(void* buffer, ULONGLONG count) = 0;
};

struct ISerializable : IBase
{
    static constexpr GUID Ids[] = {IID_ISerializable};

    virtual bool GetSize(ULONGLONG* size) = 0; // The bytes that Save writes.
    virtual bool Save(IByteStream* stream) = 0;
    virtual bool Load(IByteStream* stream) = 0;
    virtual bool IsDirty() = 0;
    virtual bool SetDirty(bool dirty) = 0;
    virtual bool GetObjectId(GUID* objectId) = 0;
};

struct ISerializable2 : ISerializable
{
    static constexpr GUID Ids[] = {IID_ISerializable2, IID_ISerializable};

    // Whether the object remembers its saved size for as long as it is not dirty.
    virtual bool SetCacheSize(bool on) = 0;
    virtual bool GetCacheSize() = 0;
};

} // namespace vaq
