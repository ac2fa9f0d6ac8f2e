#include "errorclient/qxKelErrorClientOptions.h"

#include "foundation/base/qxResultMapping.h"
#include "foundation/system/qxSilo.h"

namespace vaq {
namespace {

constexpr wchar_t kOptionsKey[] = L"Tarnwell\\Debug\\ErrorClient";
constexpr DWORD kDefaultMaxDumpsPerBucket = 10;

constexpr struct
{
    const wchar_t* name;
    CStringW CErrorClientOptions::* member;
} kTexts[] = {
    {L"ProductName", &CErrorClientOptions::m_strProductName},
    {L"ProductVersion", &CErrorClientOptions::m_strProductVersion},
    {L"Directory", &CErrorClientOptions::m_strDirectory},
    {L"LogicalFailureCallback", &CErrorClientOptions::m_strLogicalFailureCallback},
};

// A key that does not open is no failure: it stays closed.
HRESULT OpenOptionsKey(CRegistry& key)
{
    RETURN_UNLESS(GetSiloRegistryRoot(), E_UNEXPECTED);
    RETURN_UNLESS(OpenSiloKey(key, kOptionsKey, KEY_READ) != ERROR_OUTOFMEMORY, E_OUTOFMEMORY);
    return S_OK;
}

DWORD ReadNumber(CRegistry& key, const wchar_t* name, DWORD defaultValue)
{
    DWORD value = 0;
    return key.IsOpen() && key.GetDWORD(name, &value) ? value : defaultValue;
}

} // namespace

bool CErrorClientOptions::Load()
{
    Reset();
    CRegistry key;
    RETURN_UNLESS(SUCCEEDED(OpenOptionsKey(key)), false);
    if (!key.IsOpen()) {
        return true;
    }
    for (const auto& [name, member] : kTexts) {
        RETURN_UNLESS(key.QueryString(name, this->*member) != ERROR_OUTOFMEMORY, false);
    }
    m_dwDumpType = ReadNumber(key, L"DumpType", MiniDumpNormal);
    m_bCallbackOnLogicalFailure = ReadNumber(key, L"CallbackOnLogicalFailure", FALSE) != 0;
    m_bDumpOnLogicalFailure = ReadNumber(key, L"DumpOnLogicalFailure", FALSE) != 0;
    m_bLogLogicalFailures = ReadNumber(key, L"LogLogicalFailures", TRUE) != 0;
    return true;
}

HRESULT CErrorClientOptions::GetMaxDumpsPerBucket(DWORD& limit)
{
    CRegistry key;
    RETURN_IF_FAILED(OpenOptionsKey(key));
    limit = ReadNumber(key, L"MaxDumpsPerBucket", kDefaultMaxDumpsPerBucket);
    return S_OK;
}

} // namespace vaq
