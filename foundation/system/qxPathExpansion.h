// Folders of the installation are written as %TOKEN%. A token's value comes from the path-expansion map in the silo's
// registry, or else from the table of known folders.
#pragma once

#include "platform/qxString.h"

namespace vaq {

// Under the silo's root.
inline constexpr wchar_t kPathExpansionMapKey[] = L"\\Tarnwell\\PathExpansionMap";

// Replaces every token, those inside values too, and collapses doubled backslashes. False when a token is unknown or
// malformed, or when its name is met a second time; `out` is then of no use.
bool ExpandPath(const wchar_t* text, CStringW& out);

// ExpandPath by the buffer protocol. When the text does not expand, `size` stays as it was.
bool ExpandPathToBuffer(const wchar_t* text, wchar_t* buffer, size_t& size);

// The folder of the foundation library and its siblings, by the buffer protocol.
bool GetLibraryRootDirectory(wchar_t* buffer, size_t& size);

} // namespace vaq
