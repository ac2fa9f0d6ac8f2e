#include "engine/installer/VAQAppLocalCrt.h"

#include "foundation/base/qxResultMapping.h"
#include "foundation/system/qxOsVersion.h"
#include "foundation/system/qxPathExpansion.h"

namespace vaq {
namespace {

INIT_ONCE g_preloadOnce = INIT_ONCE_STATIC_INIT;
HRESULT g_preloadResult = S_OK;

// The library is never freed: others load against it.
HRESULT LoadAppLocalCrt()
{
    CStringW path;
    RETURN_UNLESS(ExpandPath(L"%INSTALLDIR%\\ucrtbase.dll", path), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    if (!LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {
        const DWORD error = GetLastError();
        return error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : E_UNEXPECTED;
    }
    TRACE_INFO("The runtime is loaded", path);
    return S_OK;
}

BOOL CALLBACK Preload(INIT_ONCE*, void*, void**)
{
    g_preloadResult = LoadAppLocalCrt();
    return TRUE;
}

} // namespace

HRESULT EnsureAppLocalCrt()
{
    if (IsWindowsVersionOrLater(6, 2)) {
        return S_OK;
    }
    InitOnceExecuteOnce(&g_preloadOnce, Preload, nullptr, nullptr);
    return g_preloadResult;
}

} // namespace vaq
