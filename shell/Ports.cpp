/*
 * Builds the settings interface's number reads and writes on its string calls, reports a port used
 * before installation, and keeps the one process-wide set of ports.
 */
#include "shell/Ports.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace Velmora::Shell {

std::uint32_t ISettings::readUInt(const std::string& section, const std::string& key, std::uint32_t fallback)
{
    const std::optional<std::string> text = readString(section, key);
    if (!text || text->empty())
        return fallback;
    std::uint32_t value = 0;
    const char* end = text->data() + text->size();
    // from_chars takes no sign or spaces, so "12abc" stops early (ptr != end), and "-1" or
    // "4294967296" fail; each of these reads as the fallback.
    auto [ptr, ec] = std::from_chars(text->data(), end, value);
    if (ec != std::errc() || ptr != end)
        return fallback;
    return value;
}

void ISettings::writeUInt(const std::string& section, const std::string& key, std::uint32_t value)
{
    writeString(section, key, std::to_string(value));
}

void portNotInstalled(const char* name)
{
    std::fprintf(stderr, "Velmora: the %s port was used before the program installed it\n", name);
    std::abort();
}

Ports& ports()
{
    // Created on first call and shared by all callers afterwards, with every Port empty until the
    // program assigns one.
    static Ports installed;
    return installed;
}

} // namespace Velmora::Shell
