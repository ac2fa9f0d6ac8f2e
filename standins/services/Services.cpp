// Stand-ins for the services that only take a message or answer a question. Each of their DLLs is built from this file.

#include "sdk/VAQServices.h"
#include "standins/common/StandIn.h"

namespace vaq::standin {
namespace {

class CPings final : public CObject<IPingSubmitter>
{
public:
    HRESULT Submit(DWORD pingId, DWORD subId, bool first, bool second, DWORD count, const wchar_t** names,
                   const wchar_t** values) override
    {
        CStringW fields;
        for (DWORD i = 0; i < count; ++i) {
            fields += FormatString(L", %s=%s", names[i], values[i]);
        }
        return first && second ? Cue(L"Submit(%lu, %lu%s)", pingId, subId, fields) : E_INVALIDARG;
    }
};

class CServiceFlag final : public CObject<IServiceFlag>
{
public:
    HRESULT GetFlag(bool* flag) override { return YesOrNo(Cue(L"GetFlag()"), flag); }
};

class CChannel final : public CObject<IIpcChannel>
{
public:
    HRESULT Send(const GUID& message, ULONG_PTR first, ULONG_PTR second) override
    {
        return Cue(L"Send(%s, %Iu, %Iu)", message == GUID_UpdatesInstalledMessage ? L"UpdatesInstalled" : L"?", first,
                   second);
    }
};

class CChannels final : public CObject<IIpcChannelFactory>
{
public:
    HRESULT OpenChannel(const wchar_t* name, IIpcChannel** channel) override
    {
        return HandOut<CChannel>(Cue(L"OpenChannel(%s)", name), channel);
    }
};

class CEventProvider final : public CObject<IGlobalEventProvider>
{
public:
    // The payload serves as its own event.
    HRESULT CreateEvent(IBase** event, const GUID* eventType, DWORD flags, IBase* payload) override
    {
        const HRESULT hr =
            Cue(L"CreateEvent(%s, %lu)", *eventType == EVENTTYPE_SessionResult ? L"SessionResult" : L"?", flags);
        *event = hr == S_OK ? CRefPtr(payload).Detach() : nullptr;
        return hr;
    }

    HRESULT SubmitEvent(IBase* event, DWORD timeoutMs, bool flag) override
    {
        return Announce(FormatString(L"SubmitEvent(%lu, %d)", timeoutMs, flag), event);
    }
};

class CEventManager final : public CObject<IGlobalEventManager>
{
public:
    HRESULT IsActive(bool* active) override { return YesOrNo(Cue(L"IsActive()"), active); }

    HRESULT CreateProvider(IGlobalEventProvider** provider) override
    {
        return HandOut<CEventProvider>(Cue(L"CreateProvider()"), provider);
    }
};

class CJobs final : public CObject<IJobManager, IRebootPromptScheduler>
{
public:
    HRESULT GetInterface(const GUID& interfaceId, void** object) override
    {
        *object = nullptr;
        const HRESULT hr = Cue(L"GetInterface()");
        return hr == S_OK && FAILED(QueryInterface(interfaceId, object)) ? E_NOINTERFACE : hr;
    }

    HRESULT Schedule(DWORD unitCode, DWORD delay, DWORD mode) override
    {
        return Cue(L"Schedule(%lu, %lu, %lu)", unitCode, delay, mode);
    }
};

constexpr ServedClass kClasses[] = {
    Serve<CPings>(CLSID_PingSubmitter),
    Serve<CServiceFlag>(CLSID_ServiceFlag),
    Serve<CChannels>(OBJID_IpcChannelFactory),
    Serve<CEventManager>(CLSID_GlobalEventManager),
    Serve<CJobs>(CLSID_JobManager),
};

} // namespace

CRefPtr<IFactory> FindFactory(const GUID& objectId)
{
    return FactoryAmong(kClasses, objectId);
}

} // namespace vaq::standin
