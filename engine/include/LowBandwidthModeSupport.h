// Which flavour of definitions is the installation's default, and the ping that tells of a switch.
#pragma once

#include "platform/qxString.h"

namespace vaq {

// A value of the path-expansion map: the name of the default definitions content.
inline constexpr wchar_t kDefaultDefsValue[] = L"VRDEFAULTDEF";

// For error reports; empty when memory ran out. Without a silo it lacks its root.
CStringW GetPathExpansionMapKeyPath();

bool ReadPathExpansionValue(const wchar_t* subKey, const wchar_t* valueName, CStringW& value);
bool IsLowBandwidthDefsActive();
HRESULT SetDefaultDefs(const wchar_t* contentName);

enum class SwitchStage : LONG
{
    Completed = 1,
    DefaultNotWritten = 2,
    NotificationRefused = 4,
};

void SendLowBandwidthPing(bool mode, SwitchStage stage, DWORD code);

// Leaves the flag alone when it fails.
HRESULT ReadRebootHandlingFlag(bool* enabled);

} // namespace vaq
