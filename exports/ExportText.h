#pragma once
// Small text rules the exports share: CSV cells and export file names.
#include <optional>
#include <string>
#include <string_view>

namespace Velmora {

// A CSV cell: quoted, with inner quotes doubled, when it holds a comma, a
// double quote, CR or LF; otherwise as it is.
std::string csvCell(std::string_view text);

// The text between double quotes, inner quotes doubled.
std::string csvQuoted(std::string_view text);

// Position of the extension's point in the last path component, or npos.
size_t extensionPos(std::string_view path);

// The path without the extension of its last component.
std::string withoutExtension(std::string_view path);

// The extension of the last component, point included, or the empty text.
std::string_view extensionOf(std::string_view path);

// The base path of the CSV exports: the name without its extension when that
// is exactly ".csv"; none otherwise. Only the last path component counts.
std::optional<std::string> csvExportBase(std::string_view name);
// The base path of the ASCII exports: the name without the extension of its
// last component, or the whole name.
std::string asciiExportBase(std::string_view name);

} // namespace Velmora
