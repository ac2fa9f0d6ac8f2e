#include "engine/include/ZEF_SettingsHelper.h"

#include "engine/include/VAQErrorReport.h"
#include "engine/include/VAQLoaders.h"
#include "foundation/base/qxExceptionInfo.h"
#include "foundation/base/qxResultMapping.h"

namespace vaq {

HRESULT CSettingsHelper::Open(const wchar_t* keyPath, bool create)
{
    return Conclude(Guard(LIB_E_OUTOFMEMORY, [&] { return SelectKey(keyPath, create); }));
}

HRESULT CSettingsHelper::Close()
{
    return Conclude(LIB_S_OK);
}

HRESULT CSettingsHelper::GetDword(const wchar_t* name, DWORD* value)
{
    return Conclude(m_spSettings ? m_spSettings->GetDword(name, value) : LIB_E_NOINTERFACE);
}

HRESULT CSettingsHelper::GetQword(const wchar_t* name, ULONGLONG* value)
{
    const auto key = Query<ISettingsQword>(m_spSettings);
    return Conclude(key ? key->GetQword(name, value) : LIB_E_NOINTERFACE);
}

HRESULT CSettingsHelper::GetBool(const wchar_t* name, bool* value)
{
    DWORD number = 0;
    const HRESULT hr = GetDword(name, &number);
    if (SUCCEEDED(hr)) {
        *value = number != 0;
    }
    return hr;
}

HRESULT CSettingsHelper::GetString(const wchar_t* name, CStringW& text)
{
    return Conclude(m_spSettings ? Guard(LIB_E_OUTOFMEMORY, [&] { return ReadString(name, text); })
                                 : LIB_E_NOINTERFACE);
}

HRESULT CSettingsHelper::SetDword(const wchar_t* name, DWORD value, bool flag)
{
    return FinishWrite(m_spSettings ? m_spSettings->PutDword(name, value) : LIB_E_NOINTERFACE, flag);
}

HRESULT CSettingsHelper::SetQword(const wchar_t* name, ULONGLONG value)
{
    const auto key = Query<ISettingsQword>(m_spSettings);
    return FinishWrite(key ? key->PutQword(name, value) : LIB_E_NOINTERFACE, /*flag=*/false);
}

HRESULT CSettingsHelper::SetTime(const wchar_t* name, const SYSTEMTIME& time)
{
    return FinishWrite(m_spSettings ? m_spSettings->PutBinary(name, &time, sizeof time) : LIB_E_NOINTERFACE,
                       /*flag=*/true);
}

HRESULT CSettingsHelper::Commit()
{
    if (m_pending.empty()) {
        return S_OK;
    }
    const PendingKeys keys = std::exchange(m_pending, {});
    const PendingKey& first = keys.begin()->second;
    return Conclude(keys.size() == 1 ? Put(first.key, first.flag) : PutBatch(keys));
}

LibResult CSettingsHelper::EnsureManager()
{
    if (m_spManager) {
        return LIB_S_OK;
    }
    RETURN_IF_FAILED(HResultToLibResult(CreateFactoryObject(CLSID_SettingsManager, m_spManager)));
    RETURN_UNLESS(m_spManager, LIB_E_NOINTERFACE);

    m_spManagerEx = Query<ISettingsManagerEx>(m_spManager);
    m_spBatchSource = Query<ISettingsBatchSource>(m_spManager);
    if (!m_spManagerEx) {
        ReportError(0); // An old store. The plain manager will do.
    }
    return LIB_S_OK;
}

// A key with changes that are still pending is used again, so that reads see them.
LibResult CSettingsHelper::SelectKey(const wchar_t* keyPath, bool create)
{
    RETURN_IF_FAILED(EnsureManager());
    RETURN_UNLESS(keyPath && *keyPath, LIB_E_INVALIDARG);
    if (EqualsNoCase(keyPath, m_path)) {
        return LIB_S_OK;
    }
    m_spSettings.Reset();
    m_path.Empty();

    CStringW path = keyPath;
    if (const auto pending = m_pending.find(path); pending != m_pending.end()) {
        m_spSettings = pending->second.key;
    } else {
        RETURN_IF_FAILED(FetchKey(path, create));
    }
    m_path = std::move(path);
    return LIB_S_OK;
}

LibResult CSettingsHelper::FetchKey(const wchar_t* keyPath, bool create)
{
    LibResult result = m_spManager->GetSettings(keyPath, m_spSettings.Put());
    if (result == LIB_E_NOT_FOUND && create) {
        result = m_spManager->CreateSettings(keyPath, m_spSettings.Put());
        if (FAILED(result)) {
            ReportError(result);
        }
    }
    return result;
}

LibResult CSettingsHelper::ReadString(const wchar_t* name, CStringW& text)
{
    CStringW read;
    DWORD characters = MAX_PATH;
    const auto ask = [&] {
        wchar_t* buffer = read.GetBuffer(characters);
        return m_spSettings->GetString(name, buffer, &characters);
    };
    LibResult result = ask();
    if (result == LIB_E_INSUFFICIENT_BUFFER) {
        result = ask();
    }
    if (SUCCEEDED(result)) {
        read.ReleaseBuffer();
        text = std::move(read);
    }
    return result;
}

HRESULT CSettingsHelper::FinishWrite(LibResult written, bool flag)
{
    if (FAILED(written)) {
        return Conclude(written);
    }
    return Conclude(m_spBatchSource ? Defer(flag) : Put(m_spSettings, flag));
}

LibResult CSettingsHelper::Defer(bool flag)
{
    const CExceptionInfo caught = Attempt([&] {
        PendingKey& pending = m_pending.try_emplace(m_path, PendingKey{m_spSettings}).first->second;
        pending.flag = pending.flag || flag;
    });
    if (caught.HasException()) {
        ReportError(E_OUTOFMEMORY);
        return LIB_E_OUTOFMEMORY;
    }
    return LIB_S_OK;
}

LibResult CSettingsHelper::Put(ISettings* key, bool flag)
{
    const LibResult result = m_spManagerEx ? m_spManagerEx->PutSettings(key, !flag) : m_spManager->PutSettings(key);
    return FAILED(result) ? ReportError(result) : result;
}

LibResult CSettingsHelper::PutBatch(const PendingKeys& keys)
{
    CRefPtr<ISettingsBatch> batch;
    if (const LibResult created = m_spBatchSource->CreateBatch(batch.Put(), nullptr); FAILED(created) || !batch) {
        return ReportError(FAILED(created) ? created : LIB_E_NOINTERFACE, 1);
    }

    LibResult firstFailure = LIB_S_OK;
    for (const auto& [path, pending] : keys) {
        if (const LibResult put = batch->PutSettings(pending.key, !pending.flag); FAILED(put)) {
            CEngineReport({.code = put, .detail = 1}).Add(L"key", path);
            firstFailure = FAILED(firstFailure) ? firstFailure : put;
        }
    }
    const LibResult ended = batch->End();
    if (FAILED(ended)) {
        ReportError(ended, 1);
    }
    return FAILED(firstFailure) ? firstFailure : ended;
}

HRESULT CSettingsHelper::Conclude(LibResult result)
{
    m_lastResult = result;
    return LibResultToHResult(m_lastResult);
}

} // namespace vaq
