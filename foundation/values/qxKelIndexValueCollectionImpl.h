#pragma once

#include "foundation/values/qxKelIndexValueCollection.h"
#include "foundation/values/qxKelValueCollectionImpl.h"

namespace vaq {

// The list as a library object.
class CIndexValueCollectionImpl final
    : public CValueCollectionImpl<IIndexValueCollection, CIndexValueCollection, OBJID_IndexValueCollection>
{
public:
    // Null when memory ran out.
    static CRefPtr<IIndexValueCollection> Create();

    bool AddObject(IBase* object) override { return m_data.Add(object); }
    bool AddVariant(const VARIANT* value) override { return m_data.Add(value); }
    bool AddBinary(const void* data, size_t size) override { return m_data.Add(ByteRange{data, size}); }
    bool AddStringW(const wchar_t* text) override { return m_data.Add(text); }
    bool AddStringA(const char* text) override { return m_data.Add(text); }
    bool AddSystemTime(const SYSTEMTIME* value) override { return m_data.Add(value); }
    bool AddGuid(const GUID* value) override { return m_data.Add(value); }
    bool AddDouble(double value) override { return m_data.Add(value); }
    bool AddULongLong(ULONGLONG value) override { return m_data.Add(value); }
    bool AddLongLong(LONGLONG value) override { return m_data.Add(value); }
    bool AddDWord(DWORD value) override { return m_data.Add(value); }
    bool AddLong(LONG value) override { return m_data.Add(value); }
    bool AddWord(WORD value) override { return m_data.Add(value); }
    bool AddShort(SHORT value) override { return m_data.Add(value); }
    bool AddByte(BYTE value) override { return m_data.Add(value); }
    bool AddChar(signed char value) override { return m_data.Add(value); }
    bool AddBool(bool value) override { return m_data.Add(value); }

    bool CopyFrom(IBase* source) override;
    bool Clone(IBase** clone) override;
};

} // namespace vaq
