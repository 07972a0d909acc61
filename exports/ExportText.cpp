#include "exports/ExportText.h"

namespace Velmora {

std::string csvCell(std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    return csvQuoted(text);
}

std::string csvQuoted(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

size_t extensionPos(std::string_view path)
{
    const size_t slash = path.find_last_of("/\\");
    const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || dot < start)
        return std::string_view::npos;
    return dot;
}

std::string withoutExtension(std::string_view path)
{
    return std::string(path.substr(0, extensionPos(path)));
}

std::string_view extensionOf(std::string_view path)
{
    const size_t dot = extensionPos(path);
    return dot == std::string_view::npos ? std::string_view() : path.substr(dot);
}

std::optional<std::string> csvExportBase(std::string_view name)
{
    if (extensionOf(name) != ".csv")
        return std::nullopt;
    return withoutExtension(name);
}

std::string asciiExportBase(std::string_view name)
{
    return withoutExtension(name);
}

} // namespace Velmora
