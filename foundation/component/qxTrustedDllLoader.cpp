#include "foundation/component/qxTrustedDllLoader.h"

namespace vaq {

void CTrustedDllLoaderBase::Unload()
{
    m_verifier.Close();
    CDllLoader::Unload();
}

LibResult CTrustedDllLoaderBase::Verify(const wchar_t* path)
{
    if (!path) {
        return LIB_E_INVALIDARG;
    }
    if (!IsCheckablePath(path)) {
        return LIB_E_BAD_FORMAT;
    }
    if (!m_verifier.IsOpen()) {
        OpenVerifier(m_verifier);
    }
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
        return LIB_E_PATH_NOT_FOUND;
    }
    if (!m_verifier.IsOpen()) {
        return LIB_E_BAD_FORMAT;
    }
    PrepareCheck(m_verifier);
    return m_verifier.Accepts(path) ? LIB_S_OK : LIB_E_BAD_FORMAT;
}

void CTrustedDllLoaderBase::OpenVerifier(CTrustVerifier& verifier)
{
    if (verifier.Open()) {
        verifier.SetSwitch(true);
    }
}

} // namespace vaq
