#pragma once

#include "foundation/base/qxObjectBase.h"
#include "foundation/system/qxSynchronize.h"
#include "sdk/VAQComponents.h"
#include "sdk/VAQUpdateClient.h"
#include "standins/client/ClientScript.h"
#include "standins/stage/Records.h"
#include "standins/stage/Stage.h"

namespace vaq::standin {

// One update, as the update client would tell of it. Its entry id is its name.
struct Update
{
    std::wstring name;
    std::wstring component = L"{unlisted}";
    std::wstring contentType = name;
    LONG status = 100; // Installed. 200 to 299 failed.
    bool rebootRequired = false;
    LONG criticality = 0;
    DWORD size = 1000;
};

// The update's element of SessionKey::UpdatedItems; and the data of its EventPostSession, with a final outcome.
Record MakeItem(const Update& update);
Record MakeOutcome(const Update& update);

struct Hold
{
    CEvent reached{false};
    CEvent resumed{false};
};

// A script for the stand-in update client. It must be complete before the session runs.
class CScript final : public CObject<IClientScript>
{
public:
    // An empty script for the sessions whose first item has this name, in place of any before it. The stage owns it.
    static CScript& For(CStage& stage, const std::wstring& firstItem = {});

    CScript& Start() { return Event(EventSessionStart); }
    CScript& Event(DWORD id, Record data = nullptr);
    CScript& Callback(DWORD id, Record data);
    CScript& Results(Record results);
    CScript& Items(const std::vector<Value>& items)
    {
        return Results(MakeRecord({{SessionKey::UpdatedItems, MakeList(items)}}));
    }
    CScript& Wait(Hold& hold);
    CScript& Finish(HRESULT result);

    // The check, the download and the processing of these updates, with their callbacks and items.
    CScript& Install(const std::vector<Update>& updates);

    std::span<const ClientStep> GetSteps() override { return m_steps; }

private:
    CScript& Add(ClientStep step);
    void Download(const std::vector<Update>& updates);
    void Process(const std::vector<Update>& updates);

    std::vector<ClientStep> m_steps;
};

} // namespace vaq::standin
