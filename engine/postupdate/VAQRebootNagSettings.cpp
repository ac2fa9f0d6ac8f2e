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

// A value that is missing, or stored as another type, holds nothing to add to: the nag starts afresh with it. Any other
// failure may pass, so the stored value is kept, and the caller writes nothing rather than lose it.
bool IsUsableRead(LibResult read, const wchar_t* name)
{
    if (SUCCEEDED(read) || read == LIB_E_NOT_FOUND) {
        return true;
    }
    if (LibResultToHResultUntraced(read) == TYPE_E_TYPEMISMATCH) {
        TRACE_WARNING("A nag value of another type is replaced", name, read);
        return true;
    }
    TRACE_ERROR("A nag value cannot be read", name, read);
    return false;
}

std::optional<CStringW> AppendToStoredIds(ISettingsString& key, const CStringW& ids)
{
    CRefPtr<IString> stored;
    const LibResult read = key.GetString(kPatchIds, stored.Put());
    if (!IsUsableRead(read, kPatchIds)) {
        return std::nullopt;
    }
    const CStringW text = SUCCEEDED(read) && stored ? stored->GetStringW() : L"";
    return text.IsEmpty() ? ids : text + L"," + ids;
}

} // namespace

// The reboot that these patches need is asked for even when they cannot be recorded.
bool CRebootNagSettings::AddPatches(const CStringW& ids, DWORD count, DWORD sampleRate)
{
    const bool recorded = RecordPatches(ids, count, sampleRate);
    return SetPassiveReboot() && recorded;
}

bool CRebootNagSettings::RecordPatches(const CStringW& ids, DWORD count, DWORD sampleRate)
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
        const LibResult read = key->GetDword(kPatchCount, &storedCount);
        if (!IsUsableRead(read, kPatchCount)) {
            return false;
        }
        written &= SUCCEEDED(key->PutDword(kPatchCount, SaturatingAdd(SUCCEEDED(read) ? storedCount : 0, count)));
        written &= SUCCEEDED(key->PutDword(L"SampleRate", sampleRate));
        return SUCCEEDED(m_manager->PutSettings(key, true)) && written;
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
