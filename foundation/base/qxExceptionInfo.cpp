/*
 * Builds the record that Attempt returns for a caught exception, and traces it once it is filled.
 * The private constructor sets the kind, type and site first; the public ones then write a
 * description into the object's own array, so the text needs no heap memory.
 */
#include "foundation/base/qxExceptionInfo.h"

#include <cstdio>

namespace vaq {

CExceptionInfo::CExceptionInfo(ExceptionKind kind, const wchar_t* type, std::source_location site)
    : m_kind(kind), m_pszFile(site.file_name()), m_line(site.line()), m_pszType(type)
{
}

CExceptionInfo::CExceptionInfo(const std::bad_alloc& exception, std::source_location site)
    : CExceptionInfo(ExceptionKind_BadAlloc, L"std::bad_alloc", site)
{
    // At most 63 characters are written, so the array's last zero stays and ends the text.
    MultiByteToWideChar(CP_THREAD_ACP, 0, exception.what(), -1, m_description, kDescriptionSize - 1);
    TraceCaughtException(m_pszType, m_description);
}

CExceptionInfo::CExceptionInfo(const CAtlException& exception, std::source_location site)
    : CExceptionInfo(ExceptionKind_AtlException, L"CAtlException", site)
{
    _snwprintf(m_description, kDescriptionSize - 1, L"0x%08X", exception.m_hr);
    TraceCaughtException(m_pszType, m_description);
}

CStringW CExceptionInfo::GetText() const
{
    return Guard({}, [&] {
        return FormatString(L"%s, %s, %s, %hs(%ld)", m_pszType, m_description, m_pszContext, m_pszFile, m_line);
    });
}

void TraceCaughtException(const wchar_t* type, const wchar_t* description)
{
    TRACE_ERROR("An exception was caught", type, description);
}

void TraceVerifyFailure(const wchar_t* file, DWORD line, const wchar_t* expression)
{
    TRACE_ERROR("A verification failed", file, line, expression);
}

} // namespace vaq
