#pragma once
#include <cstdint>
#include <string>

namespace Velmora {

// What outer message a JXC, MDT or KTF-FT message came in. The element grid
// factory fills one for each element; the adapters keep a copy.
struct JxcWrapperInfo {
    // Carried inside an NMEA 2000 message (PGN 126720).
    bool isN2k = false;
    uint8_t source = 0;
    uint8_t destination = 0;
    uint32_t pgn = 0;
    uint8_t priority = 0;
    // Carried inside an NMEA 0183 sentence ("!PVMQB").
    bool isN183 = false;
    // "P" for a proprietary sentence, else its two talker characters.
    std::string talker;
    std::string formatter;
    // Length of the wrapping sentence.
    uint32_t payloadSize = 0;
    // 0 not wrapped, 1 wrapped in a way that cannot be shown, 2 the wrapper
    // can be shown as a display level of its own.
    uint8_t displayLevelCount = 0;
};

} // namespace Velmora
