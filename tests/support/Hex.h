#pragma once
// Bytes written as hex text in tests.
#include <cstdint>
#include <string_view>
#include <vector>

namespace TestSupport {

// "10 02 93" or "100293" -> bytes; anything but hex digits is passed over.
std::vector<uint8_t> hex(std::string_view text);

} // namespace TestSupport
