/*
 * Decides which malware definitions are acceptable in the current bandwidth mode, and maps package
 * names to their flavour. The wanted mode and the applied mode are separate values under one
 * settings key: the first is only read here and the second only written. The two name tables drive
 * both the filter and the mapping, and rely on the flavour's own name coming first.
 */
#include "engine/include/VAQLBModeUtils.h"

#include "engine/include/VAQErrorReport.h"
#include "engine/include/ZEF_SettingsHelper.h"
#include "foundation/base/qxResultMapping.h"

#include <algorithm>
#include <span>

namespace vaq {
namespace {

constexpr wchar_t kContentKey[] = L"Dynamic\\Corduna\\Settings\\Content";

// Each flavour's own name, and then its packages.
constexpr const wchar_t* StandardDefsContent[] = {
    kStandardDefs,
    L"malware signatures 1.5 std x64",
    L"malware signatures 1.5 std x32",
    L"malware signatures 3 std x64",
    L"malware signatures 3 std x32",
};

constexpr const wchar_t* CompactDefsContent[] = {
    kCompactDefs,
    L"malware signatures 3.1 std x64",
    L"malware signatures 3.1 std x32",
};

using Names = std::span<const wchar_t* const>;

bool IsAmong(const wchar_t* name, Names names)
{
    return std::ranges::any_of(names, [&](const wchar_t* listed) { return EqualsNoCase(name, listed); });
}

} // namespace

bool IsLowBandwidthModeEnabled()
{
    CSettingsHelper settings;
    bool enabled = false;
    return SUCCEEDED(settings.Open(kContentKey, /*create=*/true)) &&
           SUCCEEDED(settings.GetBool(L"EnableLowBandwidthMode", &enabled)) && enabled;
}

HRESULT SetInLowBandwidthMode(bool on)
{
    CSettingsHelper settings;
    if (const HRESULT hr = settings.Open(kContentKey, /*create=*/true); FAILED(hr)) {
        return ReportError(hr, 1);
    }
    if (const HRESULT hr = settings.SetDword(L"InLowBandwidthMode", on, /*flag=*/true); FAILED(hr)) {
        return ReportError(hr, 1);
    }
    // The value counts as recorded only if this succeeds too, so its result is the answer.
    return settings.Commit();
}

bool IsContentAllowed(const wchar_t* name)
{
    // These two belong to neither flavour and pass without the mode being read.
    if (EqualsNoCase(name, kThreatFeedDefs) || EqualsNoCase(name, kRuntimeDefs)) {
        return true;
    }
    // Each mode refuses only the other flavour's names. Content in neither table is therefore
    // accepted in both modes.
    return IsLowBandwidthModeEnabled() ? !IsAmong(name, StandardDefsContent) : !IsAmong(name, CompactDefsContent);
}

const wchar_t* MapToDefsFamily(const wchar_t* name)
{
    for (const Names flavour : {Names(StandardDefsContent), Names(CompactDefsContent)}) {
        // Skips the flavour's own name, which falls through to the end and gives itself.
        if (IsAmong(name, flavour.subspan(1))) {
            return flavour.front();
        }
    }
    // The result may be the caller's own pointer, so it must not be kept longer than the name.
    // Null gives an empty string.
    return name ? name : L"";
}

} // namespace vaq
