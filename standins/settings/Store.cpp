#include "standins/settings/Store.h"

#include "foundation/base/qxResultMapping.h"
#include "foundation/system/qxSilo.h"
#include "foundation/system/qxSynchronize.h"

#include <cstring>
#include <utility>

namespace vaq::standin {
namespace {

constexpr std::pair<GUID, const wchar_t*> kOptionalInterfaces[] = {
    {IID_ISettingsManagerEx, L"ISettingsManagerEx"},
    {IID_ISettingsBatchSource, L"ISettingsBatchSource"},
    {IID_ISettingsString, L"ISettingsString"},
    {IID_ISettingsQword, L"ISettingsQword"},
};

// Stays open: the way down to it costs far more than the look-up of a key below it.
CRegistry g_root;
CCriticalSection g_rootLock;

HKEY GetRoot()
{
    const CScopedLock lock(g_rootLock);
    if (!g_root.IsOpen()) {
        CreateSiloKey(g_root, L"Settings", KEY_READ | KEY_WRITE, 0);
    }
    return g_root.GetKey();
}

} // namespace

bool IsHidden(const GUID& interfaceId)
{
    return std::ranges::any_of(kOptionalInterfaces, [&](const auto& optional) {
        return optional.first == interfaceId && Cue(L"Has(%s)", optional.second) != S_OK;
    });
}

LibResult ResultOf(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND ? LIB_E_NOT_FOUND : HResultToLibResult(HRESULT_FROM_WIN32(error));
}

LibResult OpenKey(CRegistry& key, const wchar_t* path)
{
    key.Open(GetRoot(), path, KEY_READ);
    return ResultOf(key.GetLastError());
}

LibResult DeleteKey(const wchar_t* path)
{
    CRegistry root;
    RETURN_IF_FAILED(OpenKey(root, L""));
    root.DeleteKey(path);
    return ResultOf(root.GetLastError());
}

std::vector<CStringW> ListSubKeys(CRegistry& key)
{
    std::vector<CStringW> names;
    wchar_t name[MAX_PATH];
    for (DWORD length = MAX_PATH; key.EnumKey(names.size(), name, &length) == ERROR_SUCCESS; length = MAX_PATH) {
        names.emplace_back(name);
    }
    return names;
}

LibResult CopyText(const CStringW& text, wchar_t* buffer, DWORD* characters)
{
    if (std::exchange(*characters, text.GetLength() + 1) <= text.GetLength()) {
        return LIB_E_INSUFFICIENT_BUFFER;
    }
    std::memcpy(buffer, text.GetString(), text.GetByteSize());
    return LIB_S_OK;
}

LibResult Changes::Store() const
{
    CRegistry key;
    RETURN_UNLESS(key.Create(GetRoot(), path, KEY_WRITE, 0), ResultOf(key.GetLastError()));
    for (const auto& [name, value] : values) {
        const auto* bytes = reinterpret_cast<const BYTE*>(value.bytes.data());
        RETURN_IF_FAILED(ResultOf(RegSetValueExW(key.GetKey(), name, 0, value.type, bytes, value.bytes.size())));
    }
    return LIB_S_OK;
}

} // namespace vaq::standin
