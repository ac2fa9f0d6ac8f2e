// A key object of the stand-in settings store. It sees its own puts at once; others see them when it is put back.

#include "foundation/base/qxResultMapping.h"
#include "standins/settings/Store.h"

#include <cstring>

namespace vaq::standin {
namespace {

// A text that cannot be changed.
class CText final : public CObject<IString>
{
public:
    explicit CText(const CStringW& text) : m_wide(text), m_narrow(CStringA::Convert(text)) {}

    StringType GetType() override { return StringType_Wide; }
    ULONGLONG GetLength() override { return m_wide.GetLength(); }
    const char* GetStringA() override { return m_narrow; }
    const wchar_t* GetStringW() override { return m_wide; }

    void Clear() override {}
    bool SetStringA(const char*) override { return false; }
    bool SetStringW(const wchar_t*) override { return false; }
    bool SetA(const char*) override { return false; }
    bool SetW(const wchar_t*) override { return false; }

private:
    CStringW m_wide;
    CStringA m_narrow;
};

class CKeyList final : public CObject<ISettingsKeyList>
{
public:
    explicit CKeyList(CRegistry& key) : m_names(ListSubKeys(key)) {}

    LibResult GetCount(DWORD* count) override
    {
        *count = m_names.size();
        return LIB_S_OK;
    }

    LibResult GetAt(DWORD index, IString** name, DWORD* /*detail*/) override
    {
        RETURN_UNLESS(index < m_names.size(), LIB_E_NOT_FOUND);
        return HandOut<CText>(Ask(L"GetAt(%lu)", index), name, m_names[index]);
    }

private:
    std::vector<CStringW> m_names;
};

class CKey final : public CHidingObject<ISettings, ISettingsString, ISettingsQword, IChanges>
{
public:
    explicit CKey(const wchar_t* path) : m_changes{path, {}} {}

    LibResult Open() { return OpenKey(m_stored, m_changes.path); }
    const Changes& GetChanges() override { return m_changes; }

    LibResult GetDword(const wchar_t* name, DWORD* value) override
    {
        return GetNumber(L"GetDword", name, REG_DWORD, value, sizeof *value);
    }

    LibResult GetQword(const wchar_t* name, ULONGLONG* value) override
    {
        return GetNumber(L"GetQword", name, REG_QWORD, value, sizeof *value);
    }

    LibResult GetString(const wchar_t* name, wchar_t* buffer, DWORD* characters) override
    {
        CStringW text;
        RETURN_IF_FAILED(Ask(L"GetString(%s)", name));
        RETURN_IF_FAILED(ReadText(name, text));
        return CopyText(text, buffer, characters);
    }

    LibResult GetString(const wchar_t* name, IString** value) override
    {
        CStringW text;
        const LibResult answer = Ask(L"GetString(%s)", name);
        RETURN_IF_FAILED(answer);
        RETURN_IF_FAILED(ReadText(name, text));
        return HandOut<CText>(answer, value, text);
    }

    LibResult PutDword(const wchar_t* name, DWORD value) override
    {
        return Put(L"PutDword", name, REG_DWORD, &value, sizeof value);
    }

    LibResult PutQword(const wchar_t* name, ULONGLONG value) override
    {
        return Put(L"PutQword", name, REG_QWORD, &value, sizeof value);
    }

    LibResult PutString(const wchar_t* name, const wchar_t* text) override
    {
        const CStringW stored = text;
        return Put(L"PutString", name, REG_SZ, stored.GetString(), stored.GetByteSize());
    }

    LibResult PutBinary(const wchar_t* name, const void* data, DWORD size) override
    {
        return Put(L"PutBinary", name, REG_BINARY, data, size);
    }

    LibResult EnumerateSubKeys(IBase** list) override
    {
        return HandOut<CKeyList>(Ask(L"EnumerateSubKeys()"), list, m_stored);
    }

private:
    LibResult Put(const wchar_t* call, const wchar_t* name, DWORD type, const void* data, size_t size)
    {
        RETURN_IF_FAILED(Ask(L"%s(%s)", call, name));
        m_changes.values[name] = {type, std::string(static_cast<const char*>(data), size)};
        return LIB_S_OK;
    }

    LibResult GetNumber(const wchar_t* call, const wchar_t* name, DWORD type, void* number, size_t size)
    {
        Value value;
        RETURN_IF_FAILED(Ask(L"%s(%s)", call, name));
        RETURN_IF_FAILED(Read(name, value));
        RETURN_UNLESS(value.type == type && value.bytes.size() == size, kWrongType);
        std::memcpy(number, value.bytes.data(), size);
        return LIB_S_OK;
    }

    LibResult ReadText(const wchar_t* name, CStringW& text)
    {
        Value value;
        RETURN_IF_FAILED(Read(name, value));
        RETURN_UNLESS(value.type == REG_SZ, kWrongType);
        std::memcpy(text.GetBuffer((value.bytes.size() + 1) / sizeof(wchar_t)), value.bytes.data(), value.bytes.size());
        text.ReleaseBuffer();
        return LIB_S_OK;
    }

    LibResult Read(const wchar_t* name, Value& value)
    {
        if (const auto changed = m_changes.values.find(name); changed != m_changes.values.end()) {
            value = changed->second;
            return LIB_S_OK;
        }
        DWORD error = m_stored.IsOpen() ? ERROR_MORE_DATA : ERROR_FILE_NOT_FOUND;
        DWORD size = sizeof(ULONGLONG);
        while (error == ERROR_MORE_DATA) {
            value.bytes.resize(size);
            auto* bytes = reinterpret_cast<BYTE*>(value.bytes.data());
            error = RegQueryValueExW(m_stored.GetKey(), name, nullptr, &value.type, bytes, &size);
        }
        value.bytes.resize(size);
        return ResultOf(error);
    }

    static constexpr LibResult kWrongType = 0x80000208;

    CRegistry m_stored; // Closed when the key did not exist.
    Changes m_changes;
};

} // namespace

LibResult HandOutKey(LibResult answer, const wchar_t* path, bool mustExist, ISettings** key)
{
    *key = nullptr;
    CRefPtr<CKey> created;
    const LibResult result = HandOut<CKey>(answer, created.Put(), path);
    if (created) {
        const LibResult opened = created->Open();
        RETURN_UNLESS(SUCCEEDED(opened) || !mustExist, opened);
    }
    *key = created.Detach();
    return result;
}

} // namespace vaq::standin
