#pragma once
// Small text rules the exports share: CSV cells and export file names.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Velmora {

// A CSV cell: quoted, with inner quotes doubled, when it holds a comma, a
// double quote, CR or LF; otherwise as it is.
std::string csvCell(std::string_view text);

// Whether any of the cells of a line, each ended by a comma, needs quotes:
// they hold a double quote, CR or LF, or more commas than the `separators`
// that end them. At least kCellsLookBehind bytes must precede the cells in
// memory (the start of their line): they may be read, never counted.
constexpr size_t kCellsLookBehind = 16;
bool anyCellNeedsQuotes(std::string_view cells, size_t separators);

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
