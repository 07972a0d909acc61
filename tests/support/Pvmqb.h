#pragma once
// Builds "!PVMQB" sentences: a KTF message 6-bit encoded the way a gateway
// sends it inside NMEA 0183.
#include <cstdint>
#include <string>
#include <vector>

namespace Velmora::Test {

// "!PVMQB,1,1," + the 6-bit characters of message and checksum byte + "*hh" +
// terminator. With withChecksumByte false only the given bytes are encoded.
std::string pvmqbSentence(const std::vector<uint8_t>& message, bool withChecksumByte = true,
                          const std::string& terminator = "\r\n");

} // namespace Velmora::Test
