// Sample.dll, a component DLL for the loaders to work on. Besides the usual two exports it has the creation functions
// CreateSample and CreateNothing. Uncounted.dll is the same code with GetFactory as its only export.
#pragma once

#include "sdk/qxBase.h"

namespace vaq::test {

inline constexpr GUID OBJID_Sample = "{7C1D52A0-38E4-4B6F-9A07-E25B84F0C3D1}"_guid;
inline constexpr GUID OBJID_PlainSample = "{7C1D52A1-38E4-4B6F-9A07-E25B84F0C3D1}"_guid; // Its factory lacks IFactory2.
inline constexpr GUID IID_ISample = "{7C1D52A2-38E4-4B6F-9A07-E25B84F0C3D1}"_guid;
inline constexpr GUID kUnknownId = "{7C1D52AF-38E4-4B6F-9A07-E25B84F0C3D1}"_guid;

struct ISample : IBase
{
    static constexpr GUID Ids[] = {IID_ISample};

    virtual HMODULE GetModule() = 0;

    // The DLL releases the object while it is being freed.
    virtual void KeepUntilUnload(IBase* object) = 0;
};

} // namespace vaq::test
