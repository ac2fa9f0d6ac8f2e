// The malware definitions come in a standard and a compact flavour. In low-bandwidth mode only the compact one is
// accepted, and outside it only the standard one. Content names are compared without regard to letter case.
#pragma once

#include "platform/qxString.h"

namespace vaq {

inline constexpr wchar_t kStandardDefs[] = L"StandardDefs";
inline constexpr wchar_t kCompactDefs[] = L"CompactModel_Static";
inline constexpr wchar_t kThreatFeedDefs[] = L"ThreatFeedDefs";
inline constexpr wchar_t kRuntimeDefs[] = L"RuntimeDefs";

// What the user wants. False when it cannot be read.
bool IsLowBandwidthModeEnabled();

// Records the mode that was last applied.
HRESULT SetInLowBandwidthMode(bool on);

bool IsContentAllowed(const wchar_t* name);

// A package of either flavour gives that flavour's name; any other name gives itself.
const wchar_t* MapToDefsFamily(const wchar_t* name);

} // namespace vaq
