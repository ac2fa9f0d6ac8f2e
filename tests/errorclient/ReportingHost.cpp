// Reports one failure, and exits with the result. With an argument, it allows the report to end the process.
#include "errorclient/qxKelErrorInstance.h"

int wmain(int argc, wchar_t**)
{
    vaq::CErrorInstance error;
    const HRESULT hr = error.Report(L"From a host", nullptr, 0, 0, 0, /*allowTerminate=*/argc > 1, false, 1, nullptr);
    error.AddNameValue(L"Finished", L"yes");
    return hr;
}
