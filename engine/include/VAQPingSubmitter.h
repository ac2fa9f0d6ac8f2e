#pragma once

#include "platform/qxString.h"
#include "sdk/VAQServices.h"

#include <vector>

namespace vaq {

// Collects the fields of one ping and submits them in one call. Adding a field throws when memory runs out.
class CPingSubmitter
{
public:
    void AddString(const wchar_t* name, const wchar_t* text);
    void AddDword(const wchar_t* name, DWORD value);

    // The fields stay, so the ping can be submitted again.
    HRESULT Submit(DWORD pingId, DWORD subId);

private:
    struct Field
    {
        CStringW name;
        CStringW value;
    };

    bool EnsureSubmitter();

    std::vector<Field> m_fields;
    CRefPtr<IPingSubmitter> m_spSubmitter;
};

} // namespace vaq
