/*
 * Builds the two fixture logs row by row with the test LogWriter. Each function declares its CAN
 * headers, then writes a version, a description, a time tag and a direction, followed by groups of
 * rows; each group opens with a later time tag counted from kStart. busLog carries bus traffic in
 * several framings. gatewayLog builds gateway messages with response() and mdtBlock(), then passes
 * them through finished(), which must run last so the length byte counts the whole payload. The
 * bytes returned are what the golden test writes to disk as a .tqr log and loads.
 */
#include "shell/tests/GoldenLogs.h"

#include <string>

#include "tests/support/LogWriter.h"
#include "tests/support/Pvmqb.h"

namespace Velmora::Golden {

namespace {

using Test::Bytes;
using Test::CanForm;
using Test::CanHeader;
using Test::LogWriter;

// 2024-06-01 10:00:00 UTC in 100-ns ticks.
constexpr std::uint64_t kStart = 133617096000000000ull;
// Ten thousand 100-ns ticks make one millisecond, so the tag at 200 ms lies 2,000,000 ticks after
// kStart.
constexpr std::uint64_t kTicksPerMs = 10000;
// 10:00:00 as a time of day, for the CAN frame ASCII lines.
constexpr std::uint32_t kMsOfDay = 10 * 3600 * 1000;

using Test::Payload;

// What follows the eight header bytes of a 0x95 message: the frame's data.
Bytes frameData(const Bytes& message) { return Bytes(message.begin() + 8, message.end()); }

// Fields are appended in the order written, 43 bytes in all. The time is secondOfDay times 10000,
// so 36000 gives 360000000. Latitude and longitude are scaled by 1e16 and truncated toward zero,
// so 50.7712345 becomes about 507712345000000000.
Bytes gnssPosition(std::uint8_t sid, std::uint32_t secondOfDay, double latitude, double longitude)
{
    return Payload()
        .u8(sid)
        .u16(19875) // 2024-06-01
        .u32(secondOfDay * 10000)
        .i64(static_cast<std::int64_t>(latitude * 1e16))
        .i64(static_cast<std::int64_t>(longitude * 1e16))
        .i64(-2500000) // altitude -2.5 m
        .u8(0x23)
        .u8(0xFC)
        .u8(9)
        .i16(95)
        .i16(160)
        .i32(4700)
        .u8(0)
        .bytes;
}

Bytes positionRapid(double latitude, double longitude)
{
    return Payload()
        .i32(static_cast<std::int32_t>(latitude * 1e7))
        .i32(static_cast<std::int32_t>(longitude * 1e7))
        .bytes;
}

} // namespace

std::vector<std::uint8_t> busLog()
{
    const CanHeader rateOfTurn{127251, 0xCC, 255, 2};
    const CanHeader rudder{127245, 0x21, 255, 2};
    const CanHeader gnss{129029, 0x10, 255, 3};
    const CanHeader otherGnss{129029, 0x11, 255, 3};
    const CanHeader product{126996, 0x22, 255, 6};
    const CanHeader heading{127250, 0x23, 255, 2};
    const CanHeader request{59904, 0x30, 0x22, 6, true};
    // This is a copy of rudder with only the source and tx changed, so the same PGN shows up both
    // received and as a transmitted frame.
    CanHeader sentRudder = rudder;
    sentRudder.source = 0x30;
    sentRudder.tx = true;

    LogWriter w;
    w.version();
    w.description("Golden fixture: CAN frames, fast packets and sentences");
    w.timeTag(kStart);
    w.direction(0);

    // Frame tags: two fast packets whose frames interleave, single frames
    // between them, a transmitted frame.
    const auto a = Test::fastPacketFrames(0, gnss, 1, gnssPosition(7, 36000, 50.7712345, -1.2954321));
    // Both payloads come from gnssPosition, so they have the same length and therefore the same
    // number of frames. The loop indexes b with a's index and depends on that.
    const auto b = Test::fastPacketFrames(0, otherGnss, 5, gnssPosition(8, 36000, 50.7723456, -1.2965432));
    // ms advances by 7 for each pair. A frame of a goes at ms and its partner from b at ms+2, so
    // the two packets interleave frame by frame: 7, 9, 14, 16 and so on.
    std::uint32_t ms = 0;
    w.canFrame(CanForm::FrameTags, ms, rateOfTurn, {0xFF, 0x10, 0x27, 0x00, 0x00, 0xFF, 0xFF, 0xFF});
    for (size_t i = 0; i < a.size(); ++i) {
        ms += 7;
        w.canFrame(CanForm::FrameTags, ms, gnss, frameData(a[i]));
        w.canFrame(CanForm::FrameTags, ms + 2, otherGnss, frameData(b[i]));
        // After the fourth pair, a single rudder frame and a sentence are written while both fast
        // packets are still partly sent.
        if (i == 3) {
            w.canFrame(CanForm::FrameTags, ms + 3, rudder, {0x00, 0xFF, 0x10, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
            w.sentence("$GPGLL,5046.274,N,00117.726,W,100000.00,A,D");
        }
        if (i == 5)
            w.canFrame(CanForm::FrameTags, ms + 4, sentRudder, {0x01, 0xFF, 0xE0, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF});
    }

    // Serial frames in raw traffic: a long fast packet with strings (one
    // holding a comma), a request sent, and a frame whose checksum fails.
    w.timeTag(kStart + 200 * kTicksPerMs);
    // The payload is two 16-bit values, four 32-byte strings and two bytes, 134 bytes in all. One
    // string holds double quotes, which exercises quoting in the text exports.
    const Bytes info = Payload()
                           .u16(2100)
                           .u16(4321)
                           .text("Depth, Speed Transducer", 32)
                           .text("2.4.1 \"golden\"", 32)
                           .text("DST-810", 32)
                           .text("SN 0012345", 32)
                           .u8(1)
                           .u8(2)
                           .bytes;
    // ms restarts at 200 to match the time tag just written. ktf95 takes a 16-bit time, hence the
    // casts. The later rows follow at +3, +9 and +12.
    ms = 200;
    w.frame(Test::ktf95(static_cast<std::uint16_t>(ms), request, {0x14, 0xF0, 0x01}));
    for (const Bytes& frame : Test::fastPacketFrames(static_cast<std::uint16_t>(ms + 3), product, 2, info))
        w.frame(frame);
    w.raw(Test::ktfFramedBadChecksum(Test::ktf95(static_cast<std::uint16_t>(ms + 9), rudder,
                                                 {0x00, 0xFF, 0x20, 0x00, 0xFF, 0xFF, 0xFF, 0xFF})));
    w.frame(Test::ktf95(static_cast<std::uint16_t>(ms + 12), rateOfTurn,
                        {0xFF, 0x20, 0x4E, 0x00, 0x00, 0xFF, 0xFF, 0xFF}));
    w.sentence("$HCHDG,047.3,,,2.5,W");
    w.sentence("$HCHDG,047.9,,,2.5,W", false);

    // CAN frame ASCII lines: a fast packet and single frames, one sent.
    std::uint32_t day = kMsOfDay + 400;
    w.timeTag(kStart + 400 * kTicksPerMs);
    // The CAN frame ASCII lines carry a time of day in milliseconds rather than the tag's ticks,
    // so day is kept apart. It starts at 36000400, and each frame of the packet is 3 ms after the
    // one before.
    for (const Bytes& frame : Test::fastPacketFrames(0, gnss, 2, gnssPosition(9, 36000, 50.7714567, -1.2956789))) {
        w.canAscii(day, false, Test::canIdOf(gnss), frameData(frame));
        day += 3;
    }
    // The heading frame goes 1 ms after the packet's last frame. The sent rudder frame, flagged
    // true, follows 4 ms after that.
    w.canAscii(day + 1, false, Test::canIdOf(heading), {0x05, 0x3C, 0x20, 0xFF, 0x7F, 0xFF, 0x7F, 0xFD});
    w.canAscii(day + 5, true, Test::canIdOf(sentRudder), {0x02, 0xFF, 0xF0, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF});

    // Whole messages: with a source (0x92), with the device's clock (0x93),
    // to send (0x94) and reassembled by the gateway (0xD0); one wrapped in
    // NMEA 0183.
    w.timeTag(kStart + 600 * kTicksPerMs);
    w.ktfTag(Test::ktf92(heading, {0x06, 0x40, 0x20, 0xFF, 0x7F, 0xFF, 0x7F, 0xFD}));
    // The 0x93 messages carry their own time (610, and 650 below), which is separate from the
    // tag's time.
    w.ktfTag(Test::ktf93(heading, 610, {0x07, 0x44, 0x20, 0xFF, 0x7F, 0xFF, 0x7F, 0xFD}));
    // Direction 1 is set only around the 0x94 message and reset at once, so the rows after it
    // count as received again.
    w.direction(1);
    w.ktfTag(Test::ktf94(CanHeader{127245, 0x30, 255, 2, true}, {0x03, 0xFF, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}));
    w.direction(0);
    w.ktfTag(Test::ktfD0(gnss, 640, gnssPosition(10, 36001, 50.7715678, -1.2957890)));
    w.raw(Test::pvmqbSentence(Test::ktf93(heading, 650, {0x08, 0x48, 0x20, 0xFF, 0x7F, 0xFF, 0x7F, 0xFD})));
    w.sentence("$IIMWV,038.0,R,14.2,N,A");
    return w.bytes();
}

namespace {

// The 14-byte response header of the gateway (model 8, serial 240117).
Payload response(std::uint8_t command, std::uint8_t messageId)
{
    // The second byte is written as 0 and filled in by finished() once the message is complete.
    Payload p;
    p.u8(command).u8(0).u8(messageId).u8(1).u16(8).u32(240117).u32(0);
    return p;
}

// The message with its length byte set.
Bytes finished(Payload p)
{
    // The length counts every byte after the first two; the 14-byte header alone gives 12. A
    // message must stay at or below 257 bytes for the count to fit in one byte. The Payload is
    // taken by value, so a chain built on a temporary, as in gatewayLog, can be passed straight
    // in.
    p.bytes[1] = static_cast<std::uint8_t>(p.bytes.size() - 2);
    return p.bytes;
}

// The fields are set positionally in gatewayLog, in the order mdtStart writes them, so reordering
// them would change every fixture value without a compile error.
struct SampleSet {
    std::uint64_t startTicks;
    std::uint32_t samples;
    std::uint32_t period;
    std::int32_t rangeMin;
    std::int32_t rangeMax;
    std::uint8_t units;
    std::int8_t exponent;
    std::uint8_t dataBits;
    std::uint8_t sampleBits;
    std::uint8_t channel;
    std::uint8_t adc;
};

Bytes mdtStart(std::uint8_t transfer, std::uint8_t channel, std::uint32_t totalBytes, const SampleSet& s)
{
    Payload p = response(0xA9, 0x00);
    p.u8(transfer).u8(channel).u8(200).u32(totalBytes).u8(0).u8(0);
    // The 64-bit start time goes out as two 32-bit halves, low half first.
    p.u32(4096)
        .u32(static_cast<std::uint32_t>(s.startTicks))
        .u32(static_cast<std::uint32_t>(s.startTicks >> 32))
        .u32(s.samples)
        .u32(s.period)
        .i32(s.rangeMin)
        .i32(s.rangeMax)
        .u32(0)
        .u8(s.units)
        .u8(static_cast<std::uint8_t>(s.exponent))
        .u8(s.dataBits)
        .u8(s.sampleBits)
        .u8(s.channel)
        .u8(s.adc)
        .u8(3)
        .u8(1)
        .u32(0);
    return finished(p);
}

// No response header here: the message opens with 0xC0 and the length placeholder, then the
// transfer, the channel and the byte offset of this block within the set's data, followed by the
// data itself.
Bytes mdtBlock(std::uint8_t transfer, std::uint8_t channel, std::uint32_t index, const Bytes& data)
{
    Payload p;
    p.u8(0xC0).u8(0).u8(transfer).u8(channel).u32(index).raw(data);
    return finished(p);
}

Bytes mdtEnd(std::uint8_t transfer, std::uint8_t channel, std::uint32_t totalBytes)
{
    // The end repeats the transfer, the channel and the total byte count given at the start.
    Payload p = response(0xA9, 0x01);
    p.u8(transfer).u8(channel).u32(totalBytes).u32(0);
    return finished(p);
}

} // namespace

std::vector<std::uint8_t> gatewayLog()
{
    const CanHeader gps{129025, 2, 255, 2};
    const CanHeader otherGps{129025, 7, 255, 2};
    const CanHeader gnss{129029, 2, 255, 3};
    const CanHeader temperature{130312, 6, 255, 5};
    const CanHeader speed{128259, 6, 255, 2};
    const CanHeader tank{127505, 5, 255, 6};
    const CanHeader wind{130306, 3, 255, 2};

    LogWriter w;
    w.version();
    w.description("Golden fixture: gateway messages, MDT sample sets, positions");
    w.timeTag(kStart);
    w.direction(0);

    // Status, then a request of the operating time and its answer.
    w.ktfTag(finished(response(0xA0, 0xF2).u32(86400).u8(12).u16(188).i32(3150).i32(12840000).i32(4620)));
    // Direction 1 marks only the request; the answer after it is received.
    w.direction(1);
    w.ktfTag(Test::ktfMessage(0xA1, Bytes{0x15}));
    w.direction(0);
    w.ktfTag(finished(response(0xA0, 0x15).u32(4523400).u32(86400000).u32(57)));

    // Three one-second groups, s from 0 to 2, each opened by a tag at s*1000 ms and holding rows
    // stamped ms+5 to ms+60. Positions move 0.0001 per second, so at s=2 the gps source gives
    // 50.7703, -1.3003.
    for (std::uint32_t s = 0; s < 3; ++s) {
        const std::uint32_t ms = s * 1000;
        const double t = s;
        w.timeTag(kStart + std::uint64_t(ms) * kTicksPerMs);
        w.ktfTag(Test::ktf93(otherGps, ms + 5, positionRapid(50.7801 + t * 0.0001, -1.3101 - t * 0.0001)));
        w.ktfTag(Test::ktf93(gps, ms + 10, positionRapid(50.7701 + t * 0.0001, -1.3001 - t * 0.0001)));
        // The time field is built from s: s=1 gives "100010.00".
        w.sentence("$GPGGA,1000" + std::to_string(s) + "0.00,5046.206,N,00118.006,W,2,09,0.9,-2.5,M,47.0,M,,");
        // Values step with s so each second's rows differ. The temperature field runs 29115,
        // 29125, 29135; the tank level falls from 15625 one by one.
        w.ktfTag(Test::ktf93(temperature, ms + 20, Payload().u8(s).u8(0).u8(0).u16(29115 + s * 10).u16(0xFFFF).u8(0xFF).bytes));
        w.ktfTag(Test::ktf93(speed, ms + 30, Payload().u8(s).u16(314 + s).u16(0xFFFF).u8(0).u8(0xFF).u8(0xFF).bytes));
        w.ktfTag(Test::ktf93(wind, ms + 40, Payload().u8(s).u16(720 + s * 5).u16(6632).u8(0xFA).u16(0xFFFF).bytes));
        w.ktfTag(Test::ktf93(tank, ms + 50, Payload().u8(0x01).i16(15625 - static_cast<int>(s)).u32(2000).u8(0xFF).bytes));
        for (const Bytes& frame : Test::fastPacketFrames(static_cast<std::uint16_t>(ms + 60), gnss,
                                                         static_cast<std::uint8_t>(s),
                                                         gnssPosition(static_cast<std::uint8_t>(s), 36000 + s,
                                                                      50.77015 + t * 0.0001, -1.30015 - t * 0.0001)))
            w.ktfTag(frame);
        w.sentence("$IIMTW,18.2,C");
    }

    // MDT: a 16-bit set over two data blocks (file 1), an 8-bit set (file 2),
    // a 32-bit set (file 0), then an end for a transfer never started.
    w.timeTag(kStart + 3000 * kTicksPerMs);
    // 6 samples of 16 bits are 12 bytes, the size of tachData. The two blocks below split it into
    // 8 and 4 bytes, the second at offset 8.
    const SampleSet tach{133617096030000000ull, 6, 250, 1234, -5000, 0, -3, 16, 12, 4, 0};
    const Bytes tachData = Payload().u16(100).u16(200).u16(300).u16(65535).u16(0).u16(4242).bytes;
    w.ktfTag(mdtStart(1, 4, static_cast<std::uint32_t>(tachData.size()), tach));
    w.ktfTag(mdtBlock(1, 4, 0, Bytes(tachData.begin(), tachData.begin() + 8)));
    w.ktfTag(mdtBlock(1, 4, 8, Bytes(tachData.begin() + 8, tachData.end())));
    w.ktfTag(mdtEnd(1, 4, static_cast<std::uint32_t>(tachData.size())));
    // 5 samples of 8 bits are 5 bytes; the literal 5 passed below must match supplyData's size.
    const SampleSet supply{133617096031234567ull, 5, 1000, 0, 255, 1, 0, 8, 8, 0, 1};
    const Bytes supplyData{0, 1, 127, 128, 255};
    w.ktfTag(mdtStart(2, 0, 5, supply));
    w.ktfTag(mdtBlock(2, 0, 0, supplyData));
    w.ktfTag(mdtEnd(2, 0, 5));
    // 3 samples of 32 bits are 12 bytes, matching the 12 passed to the start, the block and the
    // end.
    const SampleSet vin{133617096032000000ull, 3, 10, -120000, 120000, 7, -4, 32, 24, 0, 0};
    const Bytes vinData = Payload().u32(0).u32(0x7FFFFFFF).u32(0xFFFFFFFF).bytes;
    w.ktfTag(mdtStart(3, 0, 12, vin));
    w.ktfTag(mdtBlock(3, 0, 0, vinData));
    w.ktfTag(mdtEnd(3, 0, 12));
    w.ktfTag(mdtEnd(9, 0, 12));
    // A second status follows, wrapped in a sentence rather than a tag. Its first field is 86403,
    // against 86400 in the first status.
    w.raw(Test::pvmqbSentence(finished(response(0xA0, 0xF2).u32(86403).u8(14).u16(190).i32(3160).i32(12830000).i32(4610))));
    return w.bytes();
}

} // namespace Velmora::Golden
