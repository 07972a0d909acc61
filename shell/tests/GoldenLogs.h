#pragma once
// Two small logs written in code for the golden export files, beside the
// sample logs: each holds what the sample logs lack, so that every export
// walks every kind of row it meets in the field.
#include <cstdint>
#include <vector>

namespace Velmora::Golden {

// CAN traffic in the three forms gateways log it (0x95 frames in frame tags,
// the same in serial framing, CAN frame ASCII lines), with fast packets whose
// frames interleave, whole 0x92/0x93/0x94/0xD0 messages, a frame whose
// checksum fails, transmitted packets, NMEA 0183 sentences (one with a wrong
// checksum) and a "!PVMQB" sentence wrapping a message.
std::vector<std::uint8_t> busLog();

// The gateway's own traffic: status responses and a request, MDT sample
// sets for all three files (8-, 16- and 32-bit samples, one over two data
// blocks) and an end of transfer for a transfer never started; NMEA 2000
// positions from two sources (one of them in fast-packet frames), values in
// units the user may change, and NMEA 0183 sentences.
std::vector<std::uint8_t> gatewayLog();

} // namespace Velmora::Golden
