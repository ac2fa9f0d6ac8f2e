#pragma once

#include "platform/qxNonCopyable.h"
#include "platform/qxWindows.h"

namespace vaq {

enum class ComModel : DWORD
{
    Default, // The same as Multithreaded.
    Multithreaded,
    SingleThreaded,
    None,
};

// Enters a COM apartment on the calling thread, and leaves it again: on that thread only.
class CComInitializer : CNonCopyable
{
public:
    ~CComInitializer() { Uninitialize(); }

    HRESULT Initialize(ComModel model);
    void Uninitialize();

private:
    DWORD m_threadId = 0;
    ComModel m_model = ComModel::None;
};

} // namespace vaq
