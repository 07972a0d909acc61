#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document/CanFrameBuilder.h"
#include "protocol/KtfCodec.h"

namespace Velmora {

// ---- Lines of the line exports, without their CR LF ----

constexpr std::string_view kRawCsvHeader = "Line,Time,Type,PGN,Name,Src,Dest,Pri,Size,Data";
// The raw CSV export stops after this many NMEA 2000 lines.
constexpr uint64_t kRawCsvLineCap = 1'000'000;

// "Unknown PGN (n)" when the catalogue has no definition of its own for it.
std::string pgnNameOf(uint32_t pgn);

// One NMEA 2000 line of the raw CSV file; it always ends with a comma.
std::string rawCsvLine(uint64_t row, std::string_view time, std::string_view typeName,
                       const N2KMsg_s& msg, std::string_view pgnName);
// One line of the NMEA 0183 side file.
std::string rawCsvSentenceLine(std::string_view time, std::string_view description);
// "hh:mm:ss.ddd R IIIIIIII DD DD ..."
std::string canFrameAsciiLine(std::string_view time, const PlaybackFrame& frame);
// "Ahhmmss.ddd SSDDP PPPPP DDDD..."
std::string n2kAsciiLine(std::string_view time, const N2KMsg_s& msg);

} // namespace Velmora
