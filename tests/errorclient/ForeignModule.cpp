// A library with an error client of its own. Built as ForeignModule it has no version resource; as VendorModule it has
// Quorvane's.
#include "errorclient/qxKelErrorInstance.h"

extern "C" HRESULT ReportFromModule()
{
    return vaq::CErrorInstance().Report(nullptr, nullptr, 0, 0, 0, false, false, 1, nullptr);
}

// Puts a frame of this library between the caller and the callback: a tail call would leave none.
extern "C" [[clang::disable_tail_calls]] HRESULT CallBack(HRESULT (*callback)())
{
    return callback();
}

// It stands in for the browser's library too.
extern "C" HRESULT IEIsProtectedModeProcess(BOOL* isProtected)
{
    *isProtected = TRUE;
    return S_OK;
}
