#include "foundation/system/qxComInitializer.h"

#include "foundation/base/qxResultMapping.h"

namespace vaq {
namespace {

// CoUninitialize runs the clean-up code of every COM server that the thread has used.
void LeaveApartment()
{
    __try {
        CoUninitialize();
    } __except (GetExceptionCode() == EXCEPTION_ACCESS_VIOLATION ? EXCEPTION_EXECUTE_HANDLER
                                                                 : EXCEPTION_CONTINUE_SEARCH) {
        TRACE_ERROR("CoUninitialize raised an access violation");
    }
}

} // namespace

HRESULT CComInitializer::Initialize(ComModel model)
{
    RETURN_UNLESS(model <= ComModel::None, E_FAIL);
    if (model == ComModel::None) {
        return S_OK;
    }
    const HRESULT hr =
        CoInitializeEx(nullptr, model == ComModel::SingleThreaded ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED);
    RETURN_IF_FAILED(hr);
    m_model = model;
    m_threadId = GetCurrentThreadId();
    return hr;
}

void CComInitializer::Uninitialize()
{
    if (m_model == ComModel::None) {
        return;
    }
    if (m_threadId != GetCurrentThreadId()) {
        TRACE_ERROR("COM was initialised on another thread", m_threadId);
        return;
    }
    LeaveApartment();
    m_model = ComModel::None;
}

} // namespace vaq
