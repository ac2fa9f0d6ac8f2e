// A stand-in for the update client. It downloads nothing: it plays a script on the caller's thread.

#include "foundation/system/qxSynchronize.h"
#include "sdk/VAQUpdateClient.h"
#include "standins/client/ClientScript.h"
#include "standins/common/StandIn.h"

namespace vaq::standin {
namespace {

// A Hold step waits two minutes at most. Hold does not read how its wait ended, so after a timeout
// the script goes on as if resumed.
constexpr DWORD kLongestHoldMs = 120'000;

// The first item name picks the script: a session for "Defs" asks the stage for "Script(Defs)"
// under this DLL's base name. Without item names the buffer stays empty and "Script()" is asked
// for.
CRefPtr<IClientScript> FindScript(IKeyValueCollection* bag)
{
    wchar_t firstItem[MAX_PATH] = {};
    if (const auto names = ObjectAt<IValueCollection>(bag, SessionKey::ItemNames)) {
        names->GetStringW(0, firstItem, sizeof firstItem);
    }
    return Query<IClientScript>(Fetch(FormatString(L"Script(%s)", firstItem)));
}

CRefPtr<IUpdateCallbackSink> FindCallbackSink(IKeyValueCollection* bag)
{
    // Only the first registration is used. ObjectAt takes a null collection, so a bag without
    // callbacks ends in null here.
    const auto registration = ObjectAt<IValueCollection>(ObjectAt<IValueCollection>(bag, SessionKey::Callbacks), 0);
    return ObjectAt<IUpdateCallbackSink>(registration, CallbackRegKey::Handler);
}

void CopyResults(IKeyValueCollection& results, IKeyValueCollection& bag)
{
    for (size_t position = 0, key = 0; results.GetKeyAt(position, &key); ++position) {
        // Bools are tried first, and what is not a bool is taken for an object, so other kinds of
        // value do not carry over.
        if (bool flag = false; results.GetBool(key, &flag)) {
            bag.SetBool(key, flag);
        } else {
            bag.SetObject(key, ObjectAt<IBase>(&results, key));
        }
    }
}

class CSession final : public CObject<IUpdateSession>
{
public:
    ~CSession() override { Cue(L"Close()"); }

    HRESULT SetCallerName(const wchar_t* name) override { return Cue(L"SetCallerName(%s)", name); }

    HRESULT SetEventSink(IUpdateEventSink* sink) override
    {
        const HRESULT hr = Cue(L"SetEventSink(%s)", sink ? L"sink" : L"null");
        // A refused call also drops a sink that was set before.
        m_spSink = SUCCEEDED(hr) ? sink : nullptr;
        return hr;
    }

    HRESULT Run(IKeyValueCollection* bag) override
    {
        HRESULT hr = Announce(L"Run()", bag);
        if (SUCCEEDED(hr)) {
            const CRefPtr<IClientScript> script = FindScript(bag);
            // Events go to m_spSink unchecked, so a sink must be set before Run. Without a script,
            // the sink's answer to the start event is the result of the run.
            hr = script ? Play(script->GetSteps(), *bag) : m_spSink->OnEvent(EventSessionStart, nullptr);
        }
        Cue(L"Return()");
        return hr;
    }

    HRESULT Abort() override
    {
        const HRESULT hr = Cue(L"Abort()");
        // The flag goes up before the event: a Hold that wakes returns to Play, which must find
        // the flag set or it would play the next step.
        m_aborted = true;
        m_abortEvent.Set();
        return hr;
    }

private:
    HRESULT Play(std::span<const ClientStep> steps, IKeyValueCollection& bag)
    {
        const CRefPtr<IUpdateCallbackSink> callbacks = FindCallbackSink(&bag);
        for (const ClientStep& step : steps) {
            switch (step.kind) {
            case ClientStep::Kind::Event:
                m_spSink->OnEvent(step.id, step.data);
                break;
            case ClientStep::Kind::Callback:
                if (callbacks) {
                    callbacks->OnCallback(step.id, step.data, 0);
                }
                break;
            case ClientStep::Kind::Results:
                CopyResults(*step.data, bag);
                break;
            case ClientStep::Kind::Hold:
                Hold(step.hold);
                break;
            case ClientStep::Kind::Finish:
                // The id carries the bits of the result: 0x80004005 comes back as E_FAIL.
                return static_cast<HRESULT>(step.id);
            }
            // Looked at after each step, so an aborted run still completes the step it is in, and
            // a Finish step returns its own result first. Nothing lowers the flag again.
            if (m_aborted) {
                return E_ABORT;
            }
        }
        return S_OK;
    }

    void Hold(const HoldEvents& hold)
    {
        const HANDLE ways[] = {hold.resumed, m_abortEvent.GetHandle()};
        SetEvent(hold.reached);
        WaitForMultipleObjects(std::size(ways), ways, FALSE, kLongestHoldMs);
    }

    CRefPtr<IUpdateEventSink> m_spSink;
    std::atomic<bool> m_aborted = false;
    CEvent m_abortEvent{false};
};

class CClient final : public CObject<IUpdateClient>
{
public:
    HRESULT CreateSession(IKeyValueCollection* bag, IUpdateSession** session) override
    {
        return HandOut<CSession>(Announce(L"CreateSession()", bag), session);
    }
};

} // namespace

CRefPtr<IFactory> FindFactory(const GUID& objectId)
{
    return FactoryIf<CClient>(objectId == CLSID_UpdateClient);
}

} // namespace vaq::standin
