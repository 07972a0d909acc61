#pragma once
// The N2K ASCII export: one NMEA 2000 message a line.
#include <string>
#include <string_view>

#include "exports/RowExport.h"
#include "protocol/ktf/KtfCodec.h"

namespace Velmora {

// "Ahhmmss.ddd SSDDP PPPPP DDDD...", with every data byte, without its CR LF.
std::string n2kAsciiLine(std::string_view time, const N2KMsgView& msg);

class N2kAsciiExport : public RowExport {
public:
    using RowExport::RowExport;

    // basePath + ".txt". True when the file was written, completely or up to
    // a cancellation.
    bool exportDocument(LoggerPtr logger, const PgnList* pgns, ProgressCallback progress);
};

} // namespace Velmora
