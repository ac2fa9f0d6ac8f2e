#include "standins/stage/Stage.h"

#include <algorithm>
#include <atomic>

namespace vaq::standin {
namespace {

std::atomic<IStage*> g_stage;

} // namespace

extern "C" __declspec(dllexport) IStage* GetStandInStage()
{
    return g_stage;
}

CStage::CStage()
{
    g_stage = this;
}

CStage::~CStage()
{
    g_stage = nullptr;
}

void CStage::Answer(std::wstring beginning, LONG answer)
{
    On(std::move(beginning), [answer](IBase*) { return answer; });
}

void CStage::On(std::wstring beginning, Handler handler)
{
    const CScopedLock lock(m_lock);
    m_rules.emplace_back(std::move(beginning), std::move(handler));
}

void CStage::Provide(const std::wstring& name, IBase* object)
{
    const CScopedLock lock(m_lock);
    m_objects[name] = object;
}

Texts CStage::Calls(std::wstring_view beginning) const
{
    const CScopedLock lock(m_lock);
    Texts calls;
    std::ranges::copy_if(m_calls, std::back_inserter(calls), [&](auto& call) { return call.starts_with(beginning); });
    return calls;
}

void CStage::ForgetCalls()
{
    const CScopedLock lock(m_lock);
    m_calls = Texts();
}

void CStage::ForgetRules()
{
    const CScopedLock lock(m_lock);
    m_rules.clear();
}

// The handler runs outside the lock: it may wait for another thread.
LONG CStage::OnCall(const wchar_t* call, IBase* object, LONG usual)
{
    const Handler handler = Record(call);
    return handler ? handler(object) : usual;
}

CRefPtr<IBase> CStage::Fetch(const wchar_t* name)
{
    const CScopedLock lock(m_lock);
    const auto found = m_objects.find(name);
    return found != m_objects.end() ? found->second : nullptr;
}

CStage::Handler CStage::Record(std::wstring call)
{
    const CScopedLock lock(m_lock);
    const auto rule =
        std::find_if(m_rules.rbegin(), m_rules.rend(), [&](auto& r) { return call.starts_with(r.first); });
    m_calls.push_back(std::move(call));
    return rule != m_rules.rend() ? rule->second : nullptr;
}

} // namespace vaq::standin
