/*
 * Builds the byte strings the adapter tests feed to the element grids: JXC responses and commands,
 * NMEA 2000 carriers, sentences and log tags. putLe and the KTF helpers assemble each message.
 * inPgn126720 wraps a message in a carrier whose fields wrapperOfPgn126720 repeats as the record a
 * grid should report. elementFixtures pairs one message of every kind with the element variant the
 * parser gives it. The bounds test cuts every fixture at every length and also uses it for
 * random-byte runs, so each entry serves as a seed for those runs too.
 */
#pragma once
// Messages of every kind the element grids show, built in code.
#include "adapters/JxcWrapperInfo.h"
#include "adapters/tests/AdapterTestSupport.h"
#include "protocol/ktf/MsgVariant.h"
#include "tests/support/LogWriter.h"
#include "tests/support/Pvmqb.h"

#include <string>
#include <vector>

namespace AdapterTest {

// Appends size bytes of value, lowest first: 1234 with size 2 gives 0xD2, then 0x04.
inline void putLe(Bytes& out, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// [command, 12 + payload, id, part, model u16, serial u32, error u32, payload].
inline Bytes jxcResponse(uint8_t command, uint8_t id, uint8_t part, uint16_t model, uint32_t serial,
                         uint32_t error, const Bytes& payload)
{
    // The id and part take 2 bytes, then model, serial and error take 2 + 4 + 4; that makes the 12
    // counted before the payload in the length.
    Bytes body{id, part};
    putLe(body, model, 2);
    putLe(body, serial, 4);
    putLe(body, error, 4);
    body.insert(body.end(), payload.begin(), payload.end());
    return Velmora::Test::ktfMessage(command, body);
}

// [command, 1 + payload, id, payload].
inline Bytes jxcCommand(uint8_t command, uint8_t id, const Bytes& payload)
{
    // The id goes in front of the payload, which makes the body one byte longer than the payload.
    return Velmora::Test::ktfMessage(command, Velmora::Test::concat({{id}, payload}));
}

// A KTF message inside PGN 126720 (0x93 carrier, prefix 11 99).
inline Bytes inPgn126720(const Bytes& message, uint8_t source = 35, uint8_t destination = 255,
                         uint8_t priority = 7)
{
    // The defaults 35, 255 and 7 are the source, destination and priority that wrapperOfPgn126720
    // reports, so the two must be changed together.
    return Velmora::Test::ktf93({126720, source, destination, priority}, 0, Velmora::Test::concat({{0x11, 0x99}, message}));
}

// The record of a message that came in PGN 126720 from 35 to 255 at priority 7.
inline Velmora::JxcWrapperInfo wrapperOfPgn126720()
{
    Velmora::JxcWrapperInfo wrapper;
    wrapper.isN2k = true;
    wrapper.source = 35;
    wrapper.destination = 255;
    wrapper.pgn = 126720;
    wrapper.priority = 7;
    // Two display levels, as the grids of wrapped messages report; every field not set here keeps
    // its default.
    wrapper.displayLevelCount = 2;
    return wrapper;
}

// Only the characters, with no terminating zero, so the byte count equals the text's length.
inline Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// One element's kind and bytes.
struct ElementFixture {
    const char* what;
    Velmora::ElementVariant variant;
    Bytes bytes;
};

// A Start of Transfer with its 13 transfer bytes and 3 bytes of structure data.
inline Bytes mdtStartOfTransfer()
{
    // Command 0xA9 with id 0, part 1, model 3, serial 1234 and error 0; the payload is the 16
    // bytes the comment above counts as 13 + 3.
    return jxcResponse(0xA9, 0x00, 1, 3, 1234, 0,
                       {7, 2, 200, 0x00, 0x10, 0x00, 0x00, 0xFF, 16, 0x01, 0x00, 0x00, 0x00, 0x41,
                        0x7E, 0x0D});
}

// Used as the payload of PGN 126208 here and in the factory tests, where it must produce the group
// function grid.
inline const Bytes kGroupFunctionRequest{0x00, 0x14, 0xF0, 0x01, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Every kind of element, with the kinds the parser gives them.
inline std::vector<ElementFixture> elementFixtures()
{
    using namespace Velmora;
    using namespace Velmora::Test;
    const Bytes response = jxcResponse(0xA0, 0x10, 1, 3, 1234, 0, {0x01, 0x02, 0x03});
    const Bytes command = jxcCommand(0xA1, 0x10, {0x05});
    // A new vector is built on each call; the version and time tags are 5 and 9 bytes, just long
    // enough for dataText to decode them.
    return {
        {"version tag", ElementVariant(MV_TQR), {0x01, 0xEA, 0x03, 0x00, 0x00}},
        {"time tag", ElementVariant(MV_TQR),
         {0x03, 0x90, 0x72, 0xE5, 0x7D, 0x45, 0x3C, 0xDA, 0x01}},
        {"sentence", ElementVariant(MV_N183),
         textBytes(nmeaSentence("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"))},
        {"!PVMQB", ElementVariant(MV_N183, MV_JXCN183, 0), textBytes(pvmqbSentence(response))},
        {"JXC response", ElementVariant(MV_JXCCMD), response},
        {"JXC command", ElementVariant(MV_JXCCMD), command},
        {"JXC in 126720", ElementVariant(MV_N2K, MV_JXCCMD, 0), inPgn126720(response)},
        {"MDT control", ElementVariant(MV_MDTCTL), mdtStartOfTransfer()},
        {"MDT control in 126720", ElementVariant(MV_N2K, MV_MDTCTL, 0),
         inPgn126720(mdtStartOfTransfer())},
        {"MDT data", ElementVariant(MV_MDTDATA),
         ktfMessage(0xC0, {0x05, 0x01, 0x10, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44})},
        {"KTF-FT", ElementVariant(MV_KTFFTDATA),
         ktfMessage(0xC1, {0x00, 0x07, 0x02, 0x10, 0x00, 0x00, 0x00, 0x01, 0xAA, 0xBB})},
        {"NMEA 2000", ElementVariant(MV_N2K),
         ktf93({127493, 35, 255, 2}, 0, {0x00, 0xFC, 0xB8, 0x0B, 0xCB, 0x0D, 0x00, 0xFF})},
        {"group function", ElementVariant(MV_N2K),
         ktf93({126208, 35, 255, 3}, 0, kGroupFunctionRequest)},
        {"CAN single frame", ElementVariant(MV_N2K, MV_CANPACKET95, 0),
         ktf95(0, {59904, 3, 255, 6}, {0x00, 0xEE, 0x00})},
        {"CAN fast-packet frame", ElementVariant(MV_N2K, MV_CANPACKET95, 0),
         ktf95(0, {129029, 7, 255, 3}, {0x40, 0x2B, 1, 2, 3, 4, 5, 6})},
        {"binary", ElementVariant(MV_BINARY), {0x00, 0x01, 0xFE, 0xFF}},
        {"text", ElementVariant(MV_ASCII), textBytes("hello\r\n")},
        {"bad KTF", ElementVariant(MV_KTFBAD), ktfMessage(0x42, {1, 2, 3})},
    };
}

} // namespace AdapterTest
