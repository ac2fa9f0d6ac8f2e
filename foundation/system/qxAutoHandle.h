#pragma once

#include "platform/qxNonCopyable.h"
#include "platform/qxWindows.h"

namespace vaq {

// Owns one kernel handle.
class CAutoHandle : CNonCopyable
{
public:
    explicit CAutoHandle(HANDLE handle = nullptr) : m_handle(handle) {}
    ~CAutoHandle() { Close(); }

    bool IsValid() const { return m_handle && m_handle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_handle; }
    HANDLE* GetAddress() { return &m_handle; }

    void Attach(HANDLE handle);
    bool Close(); // Keeps the handle when it could not be closed.
    void CloseQuietly();

private:
    HANDLE m_handle;
};

} // namespace vaq
