#pragma once

#include "platform/qxNonCopyable.h"
#include "platform/qxString.h"
#include "sdk/qxSettings.h"

#include <map>

namespace vaq {

// Reads and writes the settings store, one key at a time. Where the store offers batches, the changed keys are put
// back together, by Commit or by the destructor; elsewhere each write is put back at once.
//
// A missing key or value answers HRESULT_FROM_WIN32(ERROR_NOT_FOUND). Nothing throws.
class CSettingsHelper : CNonCopyable
{
public:
    ~CSettingsHelper() { Commit(); }

    HRESULT Open(const wchar_t* keyPath, bool create);
    HRESULT Close(); // The current key stays.

    HRESULT GetDword(const wchar_t* name, DWORD* value);
    HRESULT GetQword(const wchar_t* name, ULONGLONG* value);
    HRESULT GetBool(const wchar_t* name, bool* value);
    HRESULT GetString(const wchar_t* name, CStringW& text);

    // The store gets `flag` inverted when the key is put back.
    HRESULT SetDword(const wchar_t* name, DWORD value, bool flag);
    HRESULT SetQword(const wchar_t* name, ULONGLONG value);
    HRESULT SetTime(const wchar_t* name, const SYSTEMTIME& time);

    // Tries every pending key, and answers the first failure.
    HRESULT Commit();

private:
    struct PendingKey
    {
        CRefPtr<ISettings> key;
        bool flag = false;
    };

    using PendingKeys = std::map<CStringW, PendingKey>;

    LibResult EnsureManager();
    LibResult SelectKey(const wchar_t* keyPath, bool create);
    LibResult FetchKey(const wchar_t* keyPath, bool create);
    LibResult ReadString(const wchar_t* name, CStringW& text);
    HRESULT FinishWrite(LibResult written, bool flag);
    LibResult Defer(bool flag);
    LibResult Put(ISettings* key, bool flag);
    LibResult PutBatch(const PendingKeys& keys);
    HRESULT Conclude(LibResult result);

    CRefPtr<ISettingsBatchSource> m_spBatchSource;
    CRefPtr<ISettingsManagerEx> m_spManagerEx;
    CRefPtr<ISettingsManager> m_spManager;
    CRefPtr<ISettings> m_spSettings;
    PendingKeys m_pending;
    LibResult m_lastResult = LIB_S_OK;
    CStringW m_path;
};

} // namespace vaq
