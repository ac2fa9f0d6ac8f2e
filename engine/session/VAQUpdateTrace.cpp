#include "engine/session/VAQUpdateTrace.h"

#include "engine/include/VAQValues.h"
#include "engine/session/VAQUpdateNames.h"
#include "sdk/VAQUpdateClient.h"

namespace vaq {
namespace {

// Keys of the event data that only the trace reads.
constexpr size_t kHostText1 = 105;
constexpr size_t kHostText2 = 106;
constexpr size_t kHostNumber = 108;
constexpr size_t kFileText = 113;

void TraceEventData(DWORD eventId, IKeyValueCollection* data)
{
    using namespace EventDataKey;
    const auto text = [data](size_t key) { return FindText(data, key).value_or(CStringW()); };
    const auto number = [data](size_t key) { return FindDWord(data, key).value_or(0); };

    switch (eventId) {
    case EventHostSelected:
        TRACE_INFO("The host", text(kHostText1), text(kHostText2), text(Url), number(kHostNumber));
        break;
    case EventHostSelectionError:
        TRACE_INFO("No host", number(Result));
        break;
    case EventDownloadFileStart:
        TRACE_INFO("A download starts", text(Url), text(kFileText), number(TotalBytes));
        break;
    case EventDownloadFileError: {
        const DWORD type = number(EventDataKey::FileType);
        TRACE_INFO("A download failed", text(FilePath), text(kFileText), type, NameOf(type, FileTypeNameTable),
                   number(Result));
        break;
    }
    case EventDownloadFileFinish:
        TRACE_INFO("A download ended", text(Url), text(FilePath), number(Result));
        break;
    case EventDecompressFileStart:
        TRACE_INFO("Unpacking starts", text(FilePath), text(kFileText));
        break;
    case EventDecompressFileError:
    case EventDecompressFileFinish:
        TRACE_INFO("Unpacking ended", text(FilePath), text(kFileText), number(Result));
        break;
    case EventSecurityPackageTrusted:
    case EventSecurityPackageNotTrusted:
    case EventSecuritySignatureMatched:
    case EventSecuritySignatureError:
    case EventSecurityGeneralError:
        TRACE_INFO("A package was checked", text(FilePath), number(Result));
        break;
    case EventTriFileDownloadStart:
    case EventTriFileDownloadEnd:
        TRACE_INFO("Catalogs", number(Count));
        break;
    }
}

void TraceObjectProperty(const wchar_t* name, IBase* object)
{
    if (const auto list = Query<IIndexValueCollection>(object)) {
        const size_t count = list->GetCount();
        TRACE_INFO("A list", name, count);
        for (size_t position = 0; position < count; ++position) {
            if (const std::optional<CStringW> entry = FindText(list, position)) {
                TRACE_INFO("An entry", position, *entry);
            } else {
                TRACE_INFO("An entry that is no text", position);
            }
        }
    } else if (const auto collection = Query<IKeyValueCollection>(object)) {
        TRACE_INFO("A collection", name, collection->GetCount());
    } else {
        TRACE_INFO("An object that is not supported", name);
    }
}

void TraceProperty(IKeyValueCollection& item, const NamedId& property)
{
    const auto& [name, id] = property;
    if (!item.Exists(id)) {
        TRACE_INFO("Absent", name);
        return;
    }
    const ValueType type = item.GetType(id);
    if (type >= ValueType_Bool && type <= ValueType_DWord) {
        TRACE_INFO("A number", name, FindDWord(&item, id).value_or(0));
    } else if (type == ValueType_LongLong || type == ValueType_ULongLong) {
        TRACE_INFO("A large number", name, FindULongLong(&item, id).value_or(0));
    } else if (type == ValueType_StringA || type == ValueType_StringW) {
        TRACE_INFO("A text", name, FindText(&item, id).value_or(CStringW()));
    } else if (CRefPtr<IBase> object; type == ValueType_Object && item.GetObject(id, object.Put())) {
        TraceObjectProperty(name, object);
    } else {
        TRACE_INFO("Another type", name, type);
    }
}

void TraceUpdateItem(IKeyValueCollection& item, size_t position)
{
    TRACE_INFO("An updated item", position);
    for (const NamedId& property : UpdatePropertyNameTable) {
        TraceProperty(item, property);
    }
}

void TraceUpdateList(IIndexValueCollection* items)
{
    if (!items) {
        TRACE_INFO("The list of updated items is no list", SessionKey::UpdatedItems);
        return;
    }
    const size_t count = items->GetCount();
    for (size_t position = 0; position < count; ++position) {
        if (const auto item = GetObjectAs<IKeyValueCollection>(items, position)) {
            TraceUpdateItem(*item, position);
        }
    }
}

} // namespace

void TraceEventAndData(DWORD eventId, IKeyValueCollection* data)
{
    TRACE_INFO("From the update client", NameOf(eventId, EventNameTable), data);
    if (data) {
        TraceEventData(eventId, data);
    }
}

void TraceSessionUpdates(IKeyValueCollection* bag)
{
    if (!Trace::IsEnabled(Trace::Level::Information)) {
        return;
    }
    // A session that updated nothing has no list at all.
    if (bag && bag->Exists(SessionKey::UpdatedItems)) {
        TraceUpdateList(GetObjectAs<IIndexValueCollection>(bag, SessionKey::UpdatedItems));
    }
}

} // namespace vaq
