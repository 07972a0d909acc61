/*
 * Builds an in-memory log image with LogWriter. A version tag, a time tag and direction 0 come
 * first. Then come four rounds of seven ktf95 records from sources 1 to 5, a request and a claim
 * from source 35, and a text sentence. After a switch to direction 1, one last request follows
 * that carries an extra true field.
 */
#pragma once
// A short log of mixed NMEA 2000 traffic from several devices, with a
// sentence and a transmitted part, as the shell tests show it.
#include <cstdint>
#include <vector>

#include "tests/support/LogWriter.h"

namespace Velmora::ShellTest {

using Test::Bytes;

inline Bytes mixedNmea2000Log()
{
    using namespace Velmora::Test;
    LogWriter w;
    w.version();
    w.timeTag(someFileTime);
    // This direction holds for every record that follows until direction(1) is written.
    w.direction(0);
    const Bytes heading = {0xFF, 0x10, 0x27, 0xFF, 0x7F, 0xFF, 0x7F, 0xFD};
    const Bytes rateOfTurn = {0xFF, 0x20, 0x03, 0x00, 0x00, 0xFF, 0xFF, 0xFF};
    const Bytes position = {0x40, 0x6F, 0xB2, 0x1E, 0x60, 0x4C, 0x8B, 0xF8};
    const Bytes cogSog = {0xFF, 0xFC, 0x10, 0x27, 0xF4, 0x01, 0xFF, 0xFF};
    const Bytes wind = {0xFF, 0x2C, 0x01, 0x10, 0x27, 0xFA, 0xFF, 0xFF};
    const Bytes engine = {0x00, 0x98, 0x3A, 0xFF, 0xFF, 0x00, 0xFF, 0xFF};
    const Bytes fluid = {0x01, 0x50, 0x46, 0x20, 0x4E, 0x00, 0x00, 0xFF};
    const Bytes request = {0x14, 0xF0, 0x01};
    const Bytes claim = {0x21, 0x43, 0x65, 0x07, 0x00, 0x82, 0x78, 0xC0};
    // Each record adds 20 before it is stamped, so the first is at 20. Across 31 records the last
    // one lands at 620, well inside uint16_t.
    uint16_t t = 0;
    for (int round = 0; round < 4; ++round) {
        w.ktfTag(ktf95(t += 20, {127250, 1, 255, 2}, heading));
        w.ktfTag(ktf95(t += 20, {127251, 1, 255, 2}, rateOfTurn));
        w.ktfTag(ktf95(t += 20, {129025, 2, 255, 2}, position));
        w.ktfTag(ktf95(t += 20, {129026, 2, 255, 2}, cogSog));
        w.ktfTag(ktf95(t += 20, {130306, 3, 255, 2}, wind));
        w.ktfTag(ktf95(t += 20, {127488, 4, 255, 2}, engine));
        w.ktfTag(ktf95(t += 20, {127505, 5, 255, 6}, fluid));
    }
    w.ktfTag(ktf95(t += 20, {59904, 35, 255, 6}, request));
    w.ktfTag(ktf95(t += 20, {60928, 35, 255, 6}, claim));
    w.sentence("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");
    // Written after the sentence, so only the final request goes under direction 1.
    w.direction(1);
    w.ktfTag(ktf95(t += 20, {59904, 36, 35, 6, true}, request));
    return w.bytes();
}

} // namespace Velmora::ShellTest
