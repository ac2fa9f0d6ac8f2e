#pragma once

#include "foundation/system/qxSynchronize.h"
#include "standins/common/IStage.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vaq::standin {

using Texts = std::vector<std::wstring>;

// The program's side of the stand-ins: it scripts their answers and reads back their calls. There is one at a time, and
// any thread may use it.
//
// A call reads "qxIPC.OpenChannel(name)", and is picked out by any beginning of that text. Where several rules match,
// the latest holds.
class CStage final : public IStage, CNonCopyable
{
public:
    // Runs on the caller's thread with the object that came with the call, if any.
    using Handler = std::function<LONG(IBase* object)>;

    CStage();
    ~CStage();

    void Answer(std::wstring beginning, LONG answer);
    void On(std::wstring beginning, Handler handler);
    void Provide(const std::wstring& name, IBase* object);

    // The calls so far, in order.
    Texts Calls(std::wstring_view beginning = {}) const;

    void ForgetCalls();
    void ForgetRules();

    LONG OnCall(const wchar_t* call, IBase* object, LONG usual) override;
    CRefPtr<IBase> Fetch(const wchar_t* name) override;

private:
    Handler Record(std::wstring call);

    mutable CCriticalSection m_lock; // Guards the three below.
    std::vector<std::pair<std::wstring, Handler>> m_rules;
    std::map<std::wstring, CRefPtr<IBase>> m_objects;
    Texts m_calls;
};

} // namespace vaq::standin
