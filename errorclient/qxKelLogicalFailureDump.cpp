#include "errorclient/qxKelLogicalFailureAnalyzer.h"

#include "errorclient/qxKelErrorInstanceStore.h"
#include "foundation/base/qxExceptionInfo.h"
#include "foundation/base/qxResultMapping.h"
#include "foundation/system/qxPrivilege.h"

namespace vaq {
namespace {

// Keeps DbgHelp from loading every module's symbols for a dump that needs none; not every DbgHelp survives doing so.
// The options are those of the whole process, so the host gets its own back.
class CDeferredSymbolLoads : CNonCopyable
{
public:
    explicit CDeferredSymbolLoads(const CDynamicLibrary& dbgHelp)
    {
        decltype(&SymGetOptions) getOptions = nullptr;
        if (dbgHelp.Bind("SymGetOptions", getOptions) && dbgHelp.Bind("SymSetOptions", m_setOptions)) {
            m_hostOptions = getOptions();
            m_setOptions(m_hostOptions | SYMOPT_DEFERRED_LOADS);
        }
    }

    ~CDeferredSymbolLoads()
    {
        if (m_setOptions) {
            m_setOptions(m_hostOptions);
        }
    }

private:
    decltype(&SymSetOptions) m_setOptions = nullptr;
    DWORD m_hostOptions = 0;
};

// Lets everything into the dump but the threads other than the one whose id `parameter` points to.
BOOL CALLBACK MiniDumpThreadFilter(void* parameter, MINIDUMP_CALLBACK_INPUT* input, MINIDUMP_CALLBACK_OUTPUT*)
{
    return !input || !parameter || input->CallbackType != IncludeThreadCallback ||
           input->IncludeThread.ThreadId == *static_cast<const DWORD*>(parameter);
}

} // namespace

// Nothing throws once the dump file exists, so it is always deleted again.
HRESULT CLogicalFailureAnalyzer::WriteDump(CErrorInstanceStore& store, DWORD dumpType, EXCEPTION_POINTERS exception)
{
    return Guard(E_OUTOFMEMORY, [&]() -> HRESULT {
        CStringW path;
        RETURN_IF_FAILED(store.GetPath(path));
        path += L".tmp";
        HRESULT hr = WriteMinidump(path, dumpType, exception);
        if (SUCCEEDED(hr)) {
            hr = store.AddFile(L"Dump", path, path);
        }
        DeleteFileW(path);
        return hr;
    });
}

HRESULT CLogicalFailureAnalyzer::WriteMinidump(const wchar_t* path, DWORD dumpType, EXCEPTION_POINTERS& exception)
{
    const CScopedLock lock(g_DbgHelpLock);
    CFile file;
    RETURN_UNLESS(file.Open(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL), E_FAIL);
    CPrivilege privilege;
    TRACE_UNLESS(privilege.EnableForThread());
    const CAutoHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, GetCurrentProcessId()));
    RETURN_UNLESS(process.IsValid(), E_FAIL);

    DWORD threadId = GetCurrentThreadId();
    MINIDUMP_EXCEPTION_INFORMATION information = {threadId, &exception, TRUE};
    MINIDUMP_CALLBACK_INFORMATION filter = {MiniDumpThreadFilter, &threadId};
    const CDeferredSymbolLoads deferred(m_dbgHelp);
    RETURN_UNLESS(m_dbgHelp.MiniDumpWriteDump(process.Get(), GetCurrentProcessId(), file.GetHandle(),
                                              static_cast<MINIDUMP_TYPE>(dumpType), &information, nullptr, &filter),
                  E_FAIL);
    return S_OK;
}

} // namespace vaq
