#include "engine/postupdate/VAQRebootNagSettings.h"

#include "engine/include/VAQqxSettingsHelper.h"
#include "foundation/base/qxExceptionInfo.h"
#include "foundation/base/qxResultMapping.h"

#include <optional>

namespace vaq {
namespace {

constexpr wchar_t kNagKey[] = L"VAQ\\Dynamic\\Nag";
constexpr wchar_t kPatchIds[] = L"PatchIds";
constexpr wchar_t kPatchCount[] = L"PatchCount";

// Nothing when the stored ids are there but cannot be read: writing the new ones alone would lose them.
std::optional<CStringW> AppendToStoredIds(ISettingsString& key, const CStringW& ids)
{
    CRefPtr<IString> stored;
    const LibResult read = key.GetString(kPatchIds, stored.Put());
    if (FAILED(read) && read != LIB_E_NOT_FOUND) {
        TRACE_ERROR("The stored patch ids cannot be read", read);
        return std::nullopt;
    }
    const CStringW text = SUCCEEDED(read) && stored ? stored->GetStringW() : L"";
    return text.IsEmpty() ? ids : text + L"," + ids;
}

} // namespace

bool CRebootNagSettings::AddPatches(const CStringW& ids, DWORD count, DWORD sampleRate)
{
    CRefPtr<ISettings> key;
    RETURN_UNLESS(GetNagSettings(key), false);
    const auto texts = Query<ISettingsString>(key);
    RETURN_UNLESS(texts, false);

    return Guard(false, [&] {
        const std::optional<CStringW> patchIds = AppendToStoredIds(*texts, ids);
        if (!patchIds) {
            return false;
        }
        bool written = SUCCEEDED(key->PutString(kPatchIds, *patchIds));
        DWORD storedCount = 0;
        // Nothing is stored until the key is put: a count that cannot be read leaves both values as they were.
        if (const LibResult read = key->GetDword(kPatchCount, &storedCount); FAILED(read) && read != LIB_E_NOT_FOUND) {
            TRACE_ERROR("The stored patch count cannot be read", read);
            return false;
        }
        written &= SUCCEEDED(key->PutDword(kPatchCount, storedCount + count));
        written &= SUCCEEDED(key->PutDword(L"SampleRate", sampleRate));
        written &= SUCCEEDED(m_manager->PutSettings(key, true));
        return SetPassiveReboot() && written;
    });
}

bool CRebootNagSettings::SetPassiveReboot()
{
    CRefPtr<ISettings> key;
    RETURN_UNLESS(GetNagSettings(key), false);
    const bool written = SUCCEEDED(key->PutDword(L"PassiveReboot", 1));
    return SUCCEEDED(m_manager->PutSettings(key, true)) && written;
}

bool CRebootNagSettings::GetNagSettings(CRefPtr<ISettings>& key)
{
    const LibResult result = GetSettingsKey(m_manager, kNagKey, key);
    return SUCCEEDED(result == LIB_E_NOT_FOUND ? CreateSettingsKey(m_manager, kNagKey, key) : result);
}

} // namespace vaq
