#pragma once
// The raw CSV export: one line per NMEA 2000 message with every data byte,
// and a side file of the NMEA 0183 sentences.
#include <cstdint>
#include <string>
#include <string_view>

#include "exports/RowExport.h"
#include "protocol/ktf/KtfCodec.h"

namespace Velmora {

constexpr std::string_view kRawCsvHeader = "Line,Time,Type,PGN,Name,Src,Dest,Pri,Size,Data";

// One NMEA 2000 line of the raw CSV file, with every data byte, without its
// CR LF; it always ends with a comma.
std::string rawCsvLine(uint64_t row, std::string_view time, std::string_view typeName,
                       const N2KMsgView& msg, std::string_view pgnName);
// One line of the NMEA 0183 side file, without its CR LF.
std::string rawCsvSentenceLine(std::string_view time, std::string_view description);

class RawCsvExport : public RowExport {
public:
    using RowExport::RowExport;

    // basePath + ".n2k.csv", and basePath + ".n183.csv" once a sentence is
    // met; both are moved into place or neither. An earlier side file of the
    // base is removed when this export wrote none, so that none is left that
    // looks like its own. True when the files were written completely.
    bool exportDocument(LoggerPtr logger, const PgnList* pgns);

protected:
    // NMEA 2000 lines after which the export stops.
    uint64_t lineCap = kCsvLineCap;
};

} // namespace Velmora
