#pragma once
// The CAN frame ASCII export: one CAN frame a line, fast packets split into
// their frames.
#include <string>
#include <string_view>

#include "exports/RowExport.h"
#include "protocol/ktf/CanFrame.h"

namespace Velmora {

// "hh:mm:ss.ddd R IIIIIIII DD DD ...", without its CR LF.
std::string canFrameAsciiLine(std::string_view time, const CanFrame& frame);

class CanFrameAsciiExport : public RowExport {
public:
    using RowExport::RowExport;

    // basePath + ".txt". True when the file was written, completely or up to
    // a cancellation.
    bool exportDocument(LoggerPtr logger, const PgnList* pgns, ProgressCallback progress);
};

} // namespace Velmora
