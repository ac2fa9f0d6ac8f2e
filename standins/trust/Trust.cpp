// A stand-in for the trust verifier. IT VERIFIES NOTHING: it accepts every file that it has not been told to refuse,
// and must never be shipped.

#include "sdk/qxTrust.h"
#include "standins/common/StandIn.h"

namespace vaq::standin {
namespace {

class CVerifier final : public CObject<ITrustVerifier, IFileTrust>
{
public:
    void SetSwitch(bool on) override { Cue(L"SetSwitch(%d)", on); }
    void SetCheckOption(bool on) override { Cue(L"SetCheckOption(%d)", on); }
    DWORD Open(bool on) override { return Announce(FormatString(L"Open(%d)", on), nullptr, Opened); }

    DWORD CheckFile(const wchar_t* path, DWORD kind) override
    {
        const LONG answer = Cue(L"CheckFile(%s)", PathFindFileNameW(path));
        return FAILED(answer) || kind != CheckKind ? NotTrusted : answer;
    }
};

} // namespace

CRefPtr<IFactory> FindFactory(const GUID& objectId)
{
    return FactoryIf<CVerifier>(objectId == CLSID_FileTrust || objectId == IID_IFileTrust);
}

} // namespace vaq::standin
