#include "foundation/component/qxDllLoader.h"

#include "foundation/base/qxExceptionInfo.h"
#include "foundation/system/qxPathExpansion.h"
#include "platform/qxString.h"

namespace vaq {
namespace {

constexpr size_t kUsualDirectorySize = (MAX_PATH + 1) * sizeof(wchar_t);

// The string class refuses a longer buffer with its own exception, which the loaders do not catch: to them a folder
// this long is memory that cannot be had.
constexpr size_t kLargestDirectorySize = size_t{INT_MAX} * sizeof(wchar_t);

LibResult ReadDirectory(DirectoryQuery getDirectory, CStringW& directory)
{
    size_t size = kUsualDirectorySize;
    const auto ask = [&] { return getDirectory(directory.GetBuffer((size + 1) / sizeof(wchar_t)), size); };
    if (!ask()) {
        if (size <= kUsualDirectorySize) {
            return LIB_E_PATH_NOT_FOUND;
        }
        if (size > kLargestDirectorySize) {
            return LIB_E_OUTOFMEMORY;
        }
        if (!ask()) {
            return LIB_E_FAIL;
        }
    }
    directory.ReleaseBuffer();

    // A bare file name would be looked for along the search path, where anyone may have put one.
    return directory.IsEmpty() ? LIB_E_PATH_NOT_FOUND : LIB_S_OK;
}

} // namespace

ComponentExports ComponentExports::Of(HMODULE module)
{
    const ComponentExports exports = {FindExport<GetFactoryFunction>(module, "GetFactory"),
                                      FindExport<GetObjectCountFunction>(module, "GetObjectCount")};
    return exports.getFactory && exports.getObjectCount ? exports : ComponentExports();
}

LibResult ObtainFactory(GetFactoryFunction getFactory, const GUID& objectId, CRefPtr<IFactory>& factory)
{
    const LibResult result = getFactory(objectId, factory.Put());
    return SUCCEEDED(result) && !factory ? LIB_E_NOINTERFACE : result;
}

LibResult CDllLoader::Load(const wchar_t* path)
{
    if (IsLoaded()) {
        return LIB_S_OK;
    }
    if (!path) {
        return LIB_E_INVALIDARG;
    }
    if (const LibResult verdict = Verify(path); FAILED(verdict)) {
        return verdict;
    }
    if (!m_library.LoadEx(path)) {
        return LIB_E_PATH_NOT_FOUND;
    }
    m_exports = ComponentExports::Of(m_library.GetHandle());
    if (!IsLoaded()) {
        m_library.Free();
        return LIB_E_PROC_NOT_FOUND;
    }
    return LIB_S_OK;
}

void CDllLoader::Unload()
{
    m_exports = {};
    m_library.Free();
}

LibResult CDllLoader::CreateObject(const GUID& objectId, const GUID& interfaceId, void** object) const
{
    if (!object || !IsLoaded()) {
        return LIB_E_INVALIDARG;
    }
    *object = nullptr;
    CRefPtr<IFactory> factory;
    const LibResult result = ObtainFactory(m_exports.getFactory, objectId, factory);
    return FAILED(result) ? result : factory->CreateInstance(interfaceId, object);
}

LibResult LoadSiblingDll(CDllLoader& loader, DirectoryQuery getDirectory, const wchar_t* fileName)
{
    if (!fileName) {
        return LIB_E_INVALIDARG;
    }
    return CatchOutOfMemory([&] {
        CStringW path;
        if (const LibResult result = ReadDirectory(getDirectory, path); FAILED(result)) {
            return result;
        }
        if (!path.GetView().ends_with(L'\\')) {
            path += L"\\";
        }
        path += fileName;
        return loader.Load(path);
    });
}

LibResult LoadTrustDll(CDllLoader& loader)
{
    return LoadSiblingDll(loader, GetLibraryRootDirectory, L"qxVrTrst.dll");
}

LibResult LoadSettingsDll(CDllLoader& loader)
{
    return LoadSiblingDll(loader, GetLibraryRootDirectory, L"qxSet.dll");
}

} // namespace vaq
