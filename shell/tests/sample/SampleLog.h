#pragma once
// Logs of a boat under way, written with the project's own log writer: the
// NMEA 2000 traffic of a compass, GPS, wind and depth instruments, an engine
// and tanks, with fast-packet messages, address claims, NMEA 0183 sentences
// and the logger's own transmitted requests. The shell tests use them; the
// mixed one is the program's sample and the README's picture.
#include <cstdint>
#include <string>
#include <vector>

namespace Velmora::Sample {

// `seconds` of traffic; about 60 rows a second.
std::vector<std::uint8_t> sampleLog(std::uint32_t seconds = 60);

// The same passage on a boat whose gateway logs two networks: the engine,
// wind, depth and a GNSS receiver on NMEA 2000, the compass and a GPS on
// NMEA 0183 (about as many sentences as NMEA 2000 messages), the gateway's
// own status reports and a read of its operating time (KTF/JXC), with the
// logger's requests transmitted. No kind is in the majority, so a program
// shows it in its generic columns. About 30 rows a second.
std::vector<std::uint8_t> mixedSampleLog(std::uint32_t seconds = 60);

// A received and a transmitted log of the same minutes, as a gateway records
// them in two files.
std::vector<std::uint8_t> sampleReceivedLog(std::uint32_t seconds = 20);
std::vector<std::uint8_t> sampleTransmittedLog(std::uint32_t seconds = 20);

} // namespace Velmora::Sample
