/*
 * Translates result codes between the platform and the library by searching one table in either
 * direction, and sends the trace for failed checks. The two directions aren't exact inverses,
 * because some codes stand in more than one row.
 */
#include "foundation/base/qxResultMapping.h"

#include <algorithm>

namespace vaq {
namespace {

struct ResultPair
{
    // A literal such as 0x80000202 is unsigned, so the codes come in as DWORD and are converted
    // here.
    constexpr ResultPair(DWORD platform, DWORD library) : hr(platform), result(library) {}

    HRESULT hr;
    LibResult result;
};

// Both directions take the first row that matches, so the order counts. The bare codes are the settings store's.
constexpr ResultPair LibResultTable[] = {
    ResultPair(S_OK, LIB_S_OK),
    ResultPair(E_FAIL, LIB_E_FAIL),
    ResultPair(E_INVALIDARG, LIB_E_INVALIDARG),
    ResultPair(E_NOINTERFACE, LIB_E_NOINTERFACE),
    ResultPair(E_OUTOFMEMORY, LIB_E_OUTOFMEMORY),
    ResultPair(E_NOTIMPL, LIB_E_NOTIMPL),
    ResultPair(E_ACCESSDENIED, LIB_E_ACCESSDENIED),
    ResultPair(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), LIB_E_PATH_NOT_FOUND),
    ResultPair(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND), LIB_E_PROC_NOT_FOUND),
    ResultPair(HRESULT_FROM_WIN32(ERROR_BAD_FORMAT), LIB_E_BAD_FORMAT),
    ResultPair(S_FALSE, LIB_S_FALSE),
    ResultPair(HRESULT_FROM_WIN32(ERROR_NOT_FOUND), LIB_E_NOT_FOUND),
    ResultPair(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), LIB_E_INSUFFICIENT_BUFFER),
    ResultPair(HRESULT_FROM_WIN32(ERROR_INTERNAL_ERROR), 0x80000202),
    ResultPair(CO_E_NOTINITIALIZED, 0x80000203),
    ResultPair(RPC_E_VERSION_MISMATCH, 0x80000204),
    ResultPair(HRESULT_FROM_WIN32(ERROR_INVALID_USER_BUFFER), 0x80000206),
    ResultPair(CO_E_INIT_SCM_EXEC_FAILURE, 0x80000207),
    ResultPair(TYPE_E_TYPEMISMATCH, 0x80000208),
    ResultPair(HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION), 0x8000020D),
    ResultPair(HRESULT_FROM_WIN32(ERROR_DISK_FULL), 0x8000020C),
    ResultPair(HRESULT_FROM_WIN32(ERROR_FILE_CORRUPT), 0x8000020F),
    ResultPair(HRESULT_FROM_WIN32(6800 /* a transactional conflict */), 0x80000213),
    ResultPair(E_POINTER, LIB_E_INVALIDARG),
    ResultPair(E_UNEXPECTED, 0x80000205),
    ResultPair(TYPE_E_TYPEMISMATCH, 0x80000201),
};

} // namespace

HRESULT LibResultToHResult(LibResult result)
{
    TRACE_IF_FAILED(result);
    return LibResultToHResultUntraced(result);
}

HRESULT LibResultToHResultUntraced(LibResult result)
{
    // E_POINTER becomes LIB_E_INVALIDARG, but that code comes back as E_INVALIDARG, whose row
    // stands earlier.
    const auto* row = std::ranges::find(LibResultTable, result, &ResultPair::result);
    if (row != std::end(LibResultTable)) {
        return row->hr;
    }
    return FAILED(result) ? E_FAIL : S_OK;
}

LibResult HResultToLibResult(HRESULT hr)
{
    TRACE_IF_FAILED(hr);
    const auto* row = std::ranges::find(LibResultTable, hr, &ResultPair::hr);
    // Unlike the other direction, this one turns even an unlisted success into a failure.
    // TYPE_E_TYPEMISMATCH has two rows and gives 0x80000208, the first.
    return row != std::end(LibResultTable) ? row->result : LIB_E_FAIL;
}

HRESULT FailureFromWin32(DWORD error)
{
    // HRESULT_FROM_WIN32 maps 0 to S_OK, hence the separate case; error 5 gives 0x80070005.
    return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}

void TraceFailedCheck(const char* expression, const char* outcome, LONG code, std::source_location site)
{
    // Tested first, so that the file name isn't hashed when nobody listens for errors.
    if (Trace::IsEnabled(Trace::Level::Error)) {
        Trace::Send(Trace::HashMessageGuid(site.file_name()), static_cast<USHORT>(site.line()), expression, outcome,
                    code);
    }
}

} // namespace vaq
