// Stand-ins for the components that are told of new content. Each of their DLLs is built from this file.

#include "sdk/VAQComponents.h"
#include "standins/common/StandIn.h"

#include <cwchar>

namespace vaq::standin {
namespace {

// An answer that the engine must release unread.
class CReply final : public CObject<IBase>
{
public:
    // Announced from the destructor, so the stage hears of it when the last reference to the reply
    // is gone.
    ~CReply() override { Cue(L"ReleaseReply()"); }
};

// One object carries all five interfaces, so the same class can serve five object ids. The stage
// tells the DLLs apart by the base name that Announce puts before the call.
class CNotified final
    : public CObject<IAntivirusNotify, ICommunityNotify, IFirewallNotify, IAntispamNotify, IAccountServiceNotify>
{
public:
    HRESULT OnIncrementalDefs(IBase* details) override { return Announce(L"OnIncrementalDefs()", details); }
    HRESULT OnMalwareDefs(IBase* details) override { return Announce(L"OnMalwareDefs()", details); }
    HRESULT OnCommunityDefs(IBase* details) override { return Announce(L"OnCommunityDefs()", details); }
    HRESULT OnNetworkRuleDefs() override { return Announce(L"OnNetworkRuleDefs()"); }
    HRESULT OnSpamDefs() override { return Announce(L"OnSpamDefs()"); }

    HRESULT OnConfiguration(DWORD*, ULONG_PTR, IBase* details, IBase** reply) override
    {
        // A failure or S_FALSE leaves the reply null, and either code is returned as it is.
        return HandOut<CReply>(Announce(L"OnConfiguration()", details), reply);
    }
};

class CDefinitions final : public CObject<IDefinitionsManager>
{
public:
    bool SetClientName(const wchar_t* name) override { return Cue(L"SetClientName(%s)", name) == S_OK; }

    bool SelectContent(const wchar_t* contentName) override
    {
        // Kept whatever the stage answers, since GetCurrentContent and OnContentUpdated use the
        // name later.
        m_content = contentName;
        return Cue(L"SelectContent(%s)", contentName) == S_OK;
    }

    bool GetCurrentContent(wchar_t* buffer, DWORD bufferBytes) override
    {
        // The size comes in bytes but wcsncpy counts characters: 520 bytes allow 260. The buffer
        // is filled even when the scripted answer is no.
        std::wcsncpy(buffer, m_content, bufferBytes / sizeof(wchar_t));
        return Cue(L"GetCurrentContent(%lu)", bufferBytes) == S_OK;
    }

    bool IsManaged(const wchar_t* content, bool* managed) override
    {
        // S_OK gives managed = true and S_FALSE gives managed = false, both with a call that
        // succeeds. Only a failure code makes the call return false.
        return SUCCEEDED(YesOrNo(Cue(L"IsManaged(%s)", content), managed));
    }

    // A scripted failure comes back as the result; S_FALSE makes the call itself answer false.
    bool OnContentUpdated(DWORD*, DWORD* result, bool flag, IBase* details, IBase** reply) override
    {
        const HRESULT hr = Announce(FormatString(L"OnContentUpdated(%s, %d)", m_content, flag), details);
        *result = HandOut<CReply>(hr, reply);
        // Judged by the scripted answer and not by *result, so running out of memory for the reply
        // still returns true.
        return hr != S_FALSE;
    }

private:
    CStringW m_content;
};

// Every DLL built from this table serves all six ids.
constexpr ServedClass kClasses[] = {
    Serve<CNotified>(CLSID_AntivirusNotify),      Serve<CNotified>(CLSID_CommunityNotify),
    Serve<CNotified>(CLSID_FirewallNotify),       Serve<CNotified>(CLSID_AntispamNotify),
    Serve<CNotified>(CLSID_AccountServiceNotify), Serve<CDefinitions>(CLSID_DefinitionsManager),
};

} // namespace

CRefPtr<IFactory> FindFactory(const GUID& objectId)
{
    return FactoryAmong(kClasses, objectId);
}

} // namespace vaq::standin
