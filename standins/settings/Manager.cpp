// A stand-in for the settings store: the manager, its batches and its enumerator. The flags of the calls mean nothing.

#include "foundation/base/qxResultMapping.h"
#include "standins/settings/Store.h"

namespace vaq::standin {
namespace {

class CEnumerator final : public CObject<ISettingsKeyEnumerator>
{
public:
    explicit CEnumerator(CRegistry& key) : m_names(ListSubKeys(key)) {}

    LibResult GetCount(DWORD* count) override
    {
        *count = m_names.size();
        return LIB_S_OK;
    }

    LibResult GetName(DWORD index, wchar_t* buffer, DWORD* characters) override
    {
        return index < m_names.size() ? CopyText(m_names[index], buffer, characters) : LIB_E_NOT_FOUND;
    }

private:
    std::vector<CStringW> m_names;
};

// Announces a put of one of our keys, whose path is the format's first argument, and takes what has been set on it.
template <class... Arguments>
LibResult TakeChanges(ISettings* key, Changes& changes, const wchar_t* format, const Arguments&... arguments)
{
    const CRefPtr<IChanges> own = Query<IChanges>(key);
    RETURN_UNLESS(own, LIB_E_INVALIDARG);
    changes = own->GetChanges();
    return Ask(format, changes.path, arguments...);
}

class CBatch final : public CObject<ISettingsBatch>
{
public:
    LibResult PutSettings(ISettings* key, bool flag) override
    {
        Changes changes;
        RETURN_IF_FAILED(TakeChanges(key, changes, L"Batch.PutSettings(%s, %d)", flag));
        m_keys.push_back(std::move(changes));
        return LIB_S_OK;
    }

    LibResult End() override
    {
        RETURN_IF_FAILED(Ask(L"Batch.End()"));
        for (const Changes& changes : std::exchange(m_keys, {})) {
            RETURN_IF_FAILED(changes.Store());
        }
        return LIB_S_OK;
    }

private:
    std::vector<Changes> m_keys;
};

class CManager final : public CHidingObject<ISettingsManager, ISettingsManagerEx, ISettingsBatchSource>
{
public:
    LibResult CreateSettings(const wchar_t* path, ISettings** key) override
    {
        return HandOutKey(Ask(L"CreateSettings(%s)", path), path, /*mustExist=*/false, key);
    }

    LibResult GetSettings(const wchar_t* path, ISettings** key) override
    {
        return HandOutKey(Ask(L"GetSettings(%s)", path), path, /*mustExist=*/true, key);
    }

    LibResult PutSettings(ISettings* key) override
    {
        Changes changes;
        RETURN_IF_FAILED(TakeChanges(key, changes, L"PutSettings(%s)"));
        return changes.Store();
    }

    LibResult PutSettings(ISettings* key, bool flag) override
    {
        Changes changes;
        RETURN_IF_FAILED(TakeChanges(key, changes, L"PutSettings(%s, %d)", flag));
        return changes.Store();
    }

    LibResult DeleteSettings(const wchar_t* path, bool flag) override
    {
        RETURN_IF_FAILED(Ask(L"DeleteSettings(%s, %d)", path, flag));
        return DeleteKey(path);
    }

    LibResult OpenKeyEnumerator(const wchar_t* path, ISettingsKeyEnumerator** enumerator) override
    {
        CRegistry key;
        const LibResult answer = Ask(L"OpenKeyEnumerator(%s)", path);
        RETURN_IF_FAILED(answer);
        RETURN_IF_FAILED(OpenKey(key, path));
        return HandOut<CEnumerator>(answer, enumerator, key);
    }

    LibResult CreateBatch(ISettingsBatch** batch, void* /*reserved*/) override
    {
        return HandOut<CBatch>(Ask(L"CreateBatch()"), batch);
    }
};

} // namespace

CRefPtr<IFactory> FindFactory(const GUID& objectId)
{
    return FactoryIf<CManager>(objectId == CLSID_SettingsManager);
}

} // namespace vaq::standin
