#pragma once

#include "foundation/component/qxTrustVerifier.h"

namespace vaq {

// Loads only what the trust verifier has accepted, and nothing while there is no verifier: LIB_E_BAD_FORMAT.
// The verifier stays until the loader is unloaded.
class CTrustedDllLoaderBase : public CDllLoader
{
public:
    void Unload() override;

protected:
    LibResult Verify(const wchar_t* path) override;

    // The two steps of a check that a loader may do in its own way. The first runs until the verifier is open.
    virtual void OpenVerifier(CTrustVerifier& verifier);
    virtual void PrepareCheck(CTrustVerifier& /*verifier*/) {}

private:
    CTrustVerifier m_verifier;
};

class CTrustedDllLoader final : public CTrustedDllLoaderBase
{
};

class CSettingsDllLoader final : public CTrustedDllLoaderBase
{
};

} // namespace vaq
