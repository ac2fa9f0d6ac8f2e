#pragma once

#include "platform/qxString.h"
#include "sdk/qxSettings.h"

namespace vaq {

// Writes the settings from which another part of the suite reminds the user of a pending reboot. They add up over
// sessions until that part resets them. False when there is no manager, or when the store refused any of the writes.
class CRebootNagSettings
{
public:
    explicit CRebootNagSettings(ISettingsManagerEx* manager) : m_manager(manager) {}

    // `ids` is `count` entry ids, joined by commas. Stored ids or a count that cannot be read make it record nothing,
    // unless they are stored as another type, which holds nothing to add to. The passive reboot is set in any case.
    bool AddPatches(const CStringW& ids, DWORD count, DWORD sampleRate);
    bool SetPassiveReboot();

private:
    bool RecordPatches(const CStringW& ids, DWORD count, DWORD sampleRate);
    bool GetNagSettings(CRefPtr<ISettings>& key);

    CRefPtr<ISettingsManagerEx> m_manager;
};

} // namespace vaq
