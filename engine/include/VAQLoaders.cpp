/*
 * Finds the suite's folders and gets objects or DLLs from sibling libraries. Factory objects are
 * created by id alone, while the lifetime manager needs a full path, which one overload builds
 * from a folder query and a file name. The loader functions differ only in the folder query and
 * file name that they pass to LoadSiblingDll, so a new library needs just one more such function.
 */
#include "engine/include/VAQLoaders.h"

#include "engine/include/VAQGlobals.h"
#include "foundation/base/qxObjectBase.h"
#include "foundation/base/qxStringConvert.h"
#include "foundation/system/qxPathExpansion.h"
#include "foundation/system/qxSplitPath.h"

namespace vaq {

HRESULT CreateFactoryObject(const GUID& objectId, const GUID& interfaceId, void** object)
{
    const CRefPtr<IInstanceFactory> factory = GetInstanceFactory();
    RETURN_UNLESS(factory, E_OUTOFMEMORY);
    const LibResult result = factory->CreateInstance(objectId, interfaceId, object);
    if (FAILED(result)) {
        TRACE_ERROR("The object was not created", objectId, result);
        // The trace above keeps the original result, while the caller gets its HRESULT form.
        return LibResultToHResult(result);
    }
    return S_OK;
}

LibResult CreateObjectInDll(const wchar_t* dllPath, const GUID& objectId, const GUID& interfaceId,
                            IModuleLifetimeMgr* manager, void** object)
{
    // Also covers a lifetime manager that could not be made, since the overload below passes on
    // whatever pointer it gets.
    RETURN_UNLESS(dllPath && manager, LIB_E_INVALIDARG);
    return manager->CreateObjectFromPath(dllPath, objectId, interfaceId,
                                         LoadFlag::VerifyTrust | LoadFlag::VerifierSwitch, object);
}

// Unlike the loader family, this takes no path beyond MAX_PATH.
LibResult CreateObjectInDll(DirectoryQuery directory, const wchar_t* fileName, const GUID& objectId,
                            const GUID& interfaceId, void** object)
{
    wchar_t folder[MAX_PATH + 1] = {};
    // The size is in bytes, not characters, and includes the extra element for the terminator.
    size_t size = sizeof folder;
    // An empty folder counts as not found; joined with the file name it would not give a full
    // path.
    RETURN_UNLESS(directory(folder, size) && *folder != L'\0', LIB_E_PATH_NOT_FOUND);

    CStringW path;
    RETURN_UNLESS(StringConvert::AssignW(folder, path) && StringConvert::AppendPath(path, fileName), LIB_E_OUTOFMEMORY);
    // Leaves room for the terminator: 259 characters are the most that pass when MAX_PATH is 260.
    RETURN_UNLESS(path.GetLength() < MAX_PATH, LIB_E_BAD_FORMAT);
    return CreateObjectInDll(path, objectId, interfaceId, GetModuleLifetimeManager(), object);
}

bool ExpandInstallDir(wchar_t* buffer, size_t& size)
{
    return ExpandPathToBuffer(L"%INSTALLDIR%", buffer, size);
}

bool ExpandInstallDir64(wchar_t* buffer, size_t& size)
{
    return ExpandPathToBuffer(L"%INSTALLDIR64%", buffer, size);
}

bool ExpandLibraryRoot(wchar_t* buffer, size_t& size)
{
    CStringW folder;
    // The module's own folder is asked for only when the token cannot be expanded. Either way the
    // text goes through one copy to the caller's buffer, whose result decides the answer.
    return (ExpandPath(L"%QXROOTX64%\\", folder) || GetModuleDirectory(folder)) &&
           StringConvert::CopyToBufferW(folder, buffer, size);
}

LibResult LoadDefinitionsUtilityDll(CDllLoader& loader)
{
    return LoadDllFromLibraryRoot(loader, L"VornDCD.dll");
}

LibResult LoadIpcDll(CDllLoader& loader)
{
    return LoadDllFromLibraryRoot(loader, L"qxIPC.dll");
}

LibResult LoadDeploymentCallbackDll(CDllLoader& loader)
{
    return LoadDllFromLibraryRoot(loader, L"VrDvCbk.dll");
}

LibResult LoadDllFromLibraryRoot(CDllLoader& loader, const wchar_t* fileName)
{
    return LoadSiblingDll(loader, GetLibraryRootDirectory, fileName);
}

LibResult LoadDllFromLibraryRootToken(CDllLoader& loader, const wchar_t* fileName)
{
    // Unlike the function above, this one expands the root token and can fall back to the module's
    // folder.
    return LoadSiblingDll(loader, ExpandLibraryRoot, fileName);
}

LibResult LoadDllFromInstallDir64(CDllLoader& loader, const wchar_t* fileName)
{
    return LoadSiblingDll(loader, ExpandInstallDir64, fileName);
}

} // namespace vaq
