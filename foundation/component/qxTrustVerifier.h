#pragma once

#include "foundation/component/qxDllLoader.h"
#include "sdk/qxTrust.h"

namespace vaq {

// Whether the path names one file for the verifier and the loader alike, as a library that is checked must be named: a
// drive-letter path with a backslash after the colon, or a UNC path, to a file name with an extension. The loader would
// look for any other form along its search order or from a current directory, where the verifier may not; it takes a
// "\\?\" or "\\.\" path literally, past the normalisation that the verifier may well apply; and it adds ".dll" to
// a name that has no extension.
bool IsCheckablePath(const wchar_t* path);

// The trust verifier's library and its object. Opening may be tried again after a failure. No lock.
class CTrustVerifier
{
public:
    // Creates the object CLSID_FileTrust, which has the switch.
    bool Open();

    // Creates the object that goes by the id of IFileTrust itself, which has no switch.
    bool OpenFileTrust();

    bool IsOpen() const { return m_spFileTrust != nullptr; }
    void Close();

    // These need an open verifier.
    void SetSwitch(bool on) const { m_spObject->SetSwitch(on); }
    void SetCheckOption(bool on) const { m_spFileTrust->SetCheckOption(on); }
    bool Accepts(const wchar_t* path) const;

private:
    template <class Interface>
    CRefPtr<Interface> Create();
    bool Start(CRefPtr<IFileTrust> fileTrust);

    CDllLoader m_loader; // Outlives the objects.
    CRefPtr<ITrustVerifier> m_spObject;
    CRefPtr<IFileTrust> m_spFileTrust;
};

} // namespace vaq
