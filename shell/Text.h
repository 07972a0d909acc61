#pragma once
// Narrow texts reach the screen through here alone. Most are ASCII or UTF-8,
// but value texts write the degree sign as the single byte 0xB0 and a few row
// names carry an em dash as the single byte 0x97 (Windows-1252).
#include <string>
#include <string_view>

namespace Velmora::Shell {

bool isValidUtf8(std::string_view text);

// Each well-formed UTF-8 sequence as its character; every other byte as its
// Windows-1252 character.
std::u16string narrowToUtf16(std::string_view text);

// The same, as UTF-8.
std::string narrowToUtf8(std::string_view text);

} // namespace Velmora::Shell
