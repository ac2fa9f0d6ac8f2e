/*
 * Gathers named text fields and submits them as one ping through a submitter that is created on
 * first use and then kept. Numbers are stored as text, so all fields take the same path.
 */
#include "engine/include/VAQPingSubmitter.h"

#include "engine/include/VAQLoaders.h"
#include "foundation/base/qxExceptionInfo.h"
#include "foundation/base/qxResultMapping.h"

namespace vaq {

void CPingSubmitter::AddString(const wchar_t* name, const wchar_t* text)
{
    m_fields.push_back({name, text});
}

void CPingSubmitter::AddDword(const wchar_t* name, DWORD value)
{
    AddString(name, FormatString(L"%lu", value));
}

HRESULT CPingSubmitter::Submit(DWORD pingId, DWORD subId)
{
    // A submitter that could not be made is tried again at the next call.
    RETURN_UNLESS(m_spSubmitter || EnsureSubmitter(), E_FAIL);
    return Guard(E_OUTOFMEMORY, [&] {
        std::vector<const wchar_t*> names;
        std::vector<const wchar_t*> values;
        for (const Field& field : m_fields) {
            // These are pointers into m_fields, which must not change until Submit returns.
            names.push_back(field.name);
            values.push_back(field.value);
        }
        const auto count = static_cast<DWORD>(m_fields.size());
        const HRESULT hr = m_spSubmitter->Submit(pingId, subId, true, true, count, names.data(), values.data());
        TRACE_IF_FAILED(hr);
        return hr;
    });
}

bool CPingSubmitter::EnsureSubmitter()
{
    // Success without an object also counts as failure.
    return SUCCEEDED(CreateFactoryObject(CLSID_PingSubmitter, m_spSubmitter)) && m_spSubmitter;
}

} // namespace vaq
