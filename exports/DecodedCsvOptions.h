#pragma once
// The options of the decoded CSV export.
#include <cstdint>
#include <optional>

namespace Velmora {

// What the decoded CSV export writes; filled by the Decoded CSV Options dialog.
struct DecodedCsvOptions {
    // Field values in the user's preferred units rather than the catalogue's.
    bool user_units = false;
    // Two position columns, filled from the position messages of gps_source.
    bool include_position = false;
    // The only source whose position messages feed the position columns.
    std::optional<uint8_t> gps_source;
    // "Data not available" written as an empty cell.
    bool empty_cells_null = false;
    // A ".n2kdecoded.log" beside the CSV that traces the position handling.
    bool diagnostic_log = false;
    // 0: one line per message; otherwise one line per period of this many seconds.
    uint32_t rollup_seconds = 0;
};

} // namespace Velmora
