#include "standins/stage/Script.h"

namespace vaq::standin {
namespace {

bool HasFailed(const Update& update)
{
    return update.status / 100 == 2;
}

Record CountOf(const std::vector<Update>& updates)
{
    return MakeRecord({{EventDataKey::Count, static_cast<DWORD>(updates.size())}});
}

} // namespace

Record MakeItem(const Update& update)
{
    return MakeRecord({
        {UpdtEntryId, update.name},
        {UpdtProduct, L"Suite"},
        {UpdtVersion, L"2.1"},
        {UpdtLanguage, L"any"},
        {UpdtSequenceName, L"Current"},
        {UpdtSequenceNum, 20261226001ULL},
        {UpdtFileName, update.name + L".pkg"},
        {UpdtFileSize, ULONGLONG{update.size}},
        {UpdtItemDescription, L"About " + update.name},
        {UpdtCriticality, update.criticality},
        {UpdtStatus, update.status},
        {UpdtInstallResultCode, HasFailed(update) ? -2 : 0},
        {UpdtRebootRequired, update.rebootRequired},
        {UpdtMoniker, update.component},
        {UpdtDisplayInfo, MakeRecord({{UpdtItemName, update.name}})},
    });
}

Record MakeOutcome(const Update& update)
{
    const bool failed = HasFailed(update);
    const Record outcome = MakeRecord({
        {CallbackDataKey::ContentType, MakeString(update.contentType)},
        {CallbackDataKey::ContentHandler, MakeString(L"Handler")},
        {CallbackDataKey::ReturnStatus, ReturnStatus_FirstFinal + failed},
        {CallbackDataKey::ReturnErrorId, failed ? 31UL : 0UL},
        {CallbackDataKey::ReturnErrorParam, failed ? 32UL : 0UL},
        {CallbackDataKey::ReturnErrorString, MakeString(failed ? L"Damaged" : L"")},
        {CallbackDataKey::UpdateEntryId, MakeString(update.name)},
    });
    return MakeRecord(
        {{CallbackKey::ComponentList, MakeList({update.component})}, {CallbackKey::ResultObject, outcome}});
}

CScript& CScript::For(CStage& stage, const std::wstring& firstItem)
{
    const CRefPtr<CScript> script = NewObject<CScript>();
    stage.Provide(L"DvnClient.Script(" + firstItem + L")", script);
    return *script;
}

CScript& CScript::Event(DWORD id, Record data)
{
    return Add({.kind = ClientStep::Kind::Event, .id = id, .data = std::move(data)});
}

CScript& CScript::Callback(DWORD id, Record data)
{
    return Add({.kind = ClientStep::Kind::Callback, .id = id, .data = std::move(data)});
}

CScript& CScript::Results(Record results)
{
    return Add({.kind = ClientStep::Kind::Results, .data = std::move(results)});
}

CScript& CScript::Wait(Hold& hold)
{
    return Add({.kind = ClientStep::Kind::Hold, .hold = {hold.reached.GetHandle(), hold.resumed.GetHandle()}});
}

CScript& CScript::Finish(HRESULT result)
{
    return Add({.kind = ClientStep::Kind::Finish, .id = static_cast<DWORD>(result)});
}

CScript& CScript::Install(const std::vector<Update>& updates)
{
    Event(EventCheckForAvailableStart)
        .Event(EventTriFileDownloadEnd, CountOf(updates))
        .Event(EventCheckForAvailableEnd);
    Download(updates);
    Process(updates);
    return *this;
}

CScript& CScript::Add(ClientStep step)
{
    m_steps.push_back(std::move(step));
    return *this;
}

void CScript::Download(const std::vector<Update>& updates)
{
    DWORD total = 0;
    for (const Update& update : updates) {
        total += update.size;
    }
    Event(EventUpdateDownloadStart, CountOf(updates));
    Event(EventDownloadBatchStart, MakeRecord({{EventDataKey::TotalBytes, total}}));
    for (const Update& update : updates) {
        Event(EventDownloadFileProgress, MakeRecord({{EventDataKey::Bytes, update.size}}));
    }
    Event(EventUpdateDownloadEnd, CountOf(updates));
}

void CScript::Process(const std::vector<Update>& updates)
{
    Event(EventUpdateProcessingStart, CountOf(updates));
    std::vector<Value> items;
    for (const Update& update : updates) {
        Event(EventUpdateStart).Callback(EventPostSession, MakeOutcome(update));
        items.emplace_back(MakeItem(update));
    }
    const auto count = static_cast<DWORD>(updates.size());
    const auto failed = static_cast<DWORD>(std::ranges::count_if(updates, HasFailed));
    Event(EventUpdateProcessingFinish, MakeRecord({{EventDataKey::Count, count},
                                                   {EventDataKey::SecondCount, count - failed},
                                                   {EventDataKey::ThirdCount, failed}}));
    Items(items);
}

} // namespace vaq::standin
