#pragma once
// A log of a boat under way, written with the project's own log writer: the
// NMEA 2000 traffic of a compass, GPS, wind and depth instruments, an engine
// and tanks, with fast-packet messages, address claims, a few NMEA 0183
// sentences and the logger's own transmitted requests. The program's
// sample, the README's picture and the shell tests use it.
#include <cstdint>
#include <string>
#include <vector>

namespace Velmora::Sample {

// `seconds` of traffic; about 60 rows a second.
std::vector<std::uint8_t> sampleLog(std::uint32_t seconds = 60);

// A received and a transmitted log of the same minutes, as a gateway records
// them in two files.
std::vector<std::uint8_t> sampleReceivedLog(std::uint32_t seconds = 20);
std::vector<std::uint8_t> sampleTransmittedLog(std::uint32_t seconds = 20);

} // namespace Velmora::Sample
