// How the update client is to reach its servers. The proxy's password passes through here: trace no values.

#include "engine/include/VAQValues.h"
#include "engine/include/ZEF_FeatureServiceClient.h"
#include "engine/include/ZEF_SettingsHelper.h"
#include "engine/session/VAQWorker.h"

namespace vaq {
namespace {

constexpr wchar_t kHostsKey[] = L"HVD\\VAQ\\Hosts";

struct HostOverride
{
    CStringW name;
    CStringW protocol;
    CStringW path;
    CStringW port;
};

struct HostKeys
{
    size_t name;
    size_t protocol;
    size_t path;
    size_t port;
};

constexpr HostKeys HostPropertyIds[] = {
    {ConnectionKey::Host0Name, ConnectionKey::Host0Protocol, ConnectionKey::Host0Path, ConnectionKey::Host0Port},
    {ConnectionKey::Host1Name, ConnectionKey::Host1Protocol, ConnectionKey::Host1Path, ConnectionKey::Host1Port},
};

// The items of the connection feature.
namespace ConnectionItem {
enum : DWORD
{
    AutoDetect = 0,
    UseProxy = 1,
    UseScript = 2,
    FallbackServer = 3,
    Server = 4,
    FallbackPort = 5,
    Port = 6,
    User = 8,
    Password = 9,
    Script = 10,
};
} // namespace ConnectionItem

HRESULT ReadHostOverride(CSettingsHelper& settings, int index, HostOverride& host)
{
    RETURN_IF_FAILED(settings.GetString(FormatString(L"HOST/%d/NAME", index), host.name));
    RETURN_IF_FAILED(settings.GetString(FormatString(L"HOST/%d/PROTOCOL", index), host.protocol));
    TRACE_IF_FAILED(settings.GetString(FormatString(L"HOST/%d/PATH", index), host.path));
    TRACE_IF_FAILED(settings.GetString(FormatString(L"HOST/%d/PORT", index), host.port));
    return S_OK;
}

// An empty value is the settings' fault; one that cannot be stored, a shortage.
HRESULT SetRequiredText(IKeyValueCollection& connection, size_t key, const CStringW& text)
{
    RETURN_UNLESS(!text.IsEmpty(), E_UNEXPECTED);
    RETURN_UNLESS(connection.SetStringW(key, text), E_OUTOFMEMORY);
    return S_OK;
}

// The name is settled before the protocol is looked at.
HRESULT WriteHostOverride(const HostOverride& host, const HostKeys& keys, IKeyValueCollection& connection)
{
    RETURN_IF_FAILED(SetRequiredText(connection, keys.name, host.name));
    RETURN_IF_FAILED(SetRequiredText(connection, keys.protocol, host.protocol));
    TRACE_UNLESS(host.path.IsEmpty() || connection.SetStringW(keys.path, host.path));
    TRACE_UNLESS(host.port.IsEmpty() || connection.SetStringW(keys.port, host.port));
    return S_OK;
}

void CopyText(IFeatureData* items, DWORD item, IKeyValueCollection& connection, size_t key)
{
    if (CRefPtr<IString> text; GetStringValue2(items, item, text)) {
        connection.SetStringW(key, text->GetStringW());
    }
}

// A server counts only together with its port.
bool CopyProxy(IFeatureData* items, DWORD serverItem, DWORD portItem, IKeyValueCollection& connection)
{
    const auto server = GetObjectAs<IString>(items, serverItem);
    const std::optional<DWORD> port = FindDWord(items, portItem);
    const wchar_t* name = server ? server->GetStringW() : nullptr;
    if (!name || !port) {
        return false;
    }
    connection.SetStringW(ConnectionKey::ProxyServer, name);
    connection.SetDWord(ConnectionKey::ProxyPort, *port);
    return true;
}

} // namespace

// Both hosts or neither.
HRESULT CWorker::ApplyHostOverride(IKeyValueCollection& bag)
{
    return Guard(E_OUTOFMEMORY, [&]() -> HRESULT {
        CSettingsHelper settings;
        CRefPtr<IKeyValueCollection> connection;
        RETURN_IF_FAILED(settings.Open(kHostsKey, /*create=*/false));
        RETURN_IF_FAILED(CreateKeyValueCollection(connection));
        for (int index = 0; index < std::ssize(HostPropertyIds); ++index) {
            HostOverride host;
            RETURN_IF_FAILED(ReadHostOverride(settings, index, host));
            RETURN_IF_FAILED(WriteHostOverride(host, HostPropertyIds[index], *connection));
        }
        return bag.SetObject(SessionKey::Connection, connection) ? S_OK : E_OUTOFMEMORY;
    });
}

HRESULT CWorker::ApplyConnectionSettings(IKeyValueCollection& bag)
{
    using namespace ConnectionItem;
    const CRefPtr<IKeyValueCollection> connection = GetOrCreateConnection(bag);
    RETURN_UNLESS(connection, E_FAIL);
    CFeatureWrapper feature;
    CRefPtr<IFeatureData> items;
    RETURN_IF_FAILED(OpenFeature(FEATUREID_Connection, feature));
    RETURN_IF_FAILED(feature.GetDataObjectB(items));

    bool useProxy = false;
    QueryFeatureBool(feature, UseProxy, &useProxy);
    if (useProxy && !CopyProxy(items, Server, Port, *connection)) {
        CopyProxy(items, FallbackServer, FallbackPort, *connection);
    }
    if (FindBool(items, UseScript).value_or(false)) {
        CopyText(items, Script, *connection, ConnectionKey::ProxyScript);
    }
    if (FindBool(items, AutoDetect).value_or(false)) {
        connection->SetBool(ConnectionKey::ProxyAutoDetect, true);
    }
    CopyText(items, User, *connection, ConnectionKey::ProxyUser);
    CopyText(items, Password, *connection, ConnectionKey::ProxyPassword);
    return S_OK;
}

} // namespace vaq
