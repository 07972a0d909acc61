/*
 * Builds synthetic binary logs of a moving boat through LogWriter. Voyage holds the writer, a
 * millisecond clock `now` and a sequence counter; second() and mixedSecond() each lay down one
 * second of traffic, calling at() before a message to set its time within that second, and each
 * message helper turns slowly varying curves of course, position, speed and levels into packed
 * payloads. A time tag is written every ten seconds, and direction() brackets the logger's own
 * transmitted records. The public functions write a version record, an optional description, a
 * starting time tag and a direction, then loop over the seconds; the transmitted log is written
 * directly without Voyage.
 */
#include "shell/tests/sample/SampleLog.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "tests/support/LogWriter.h"

namespace Velmora::Sample {

namespace {

using Test::Bytes;
using Test::CanHeader;
using Test::LogWriter;

// Used for degree to radian conversion in radians() and rateOfTurn().
constexpr double kPi = 3.14159265358979323846;
// 2024-06-01 09:30:00 UTC in 100-ns ticks.
constexpr std::uint64_t kStart = 133617078000000000ull;
// Ten thousand 100-ns ticks make one millisecond, so second s is tagged at kStart + s × 10,000,000
// ticks.
constexpr std::uint64_t kTicksPerMs = 10000;

using Test::Payload;

// Device addresses on the bus.
constexpr std::uint8_t kCompass = 1;
constexpr std::uint8_t kGps = 2;
constexpr std::uint8_t kWind = 3;
constexpr std::uint8_t kEngine = 4;
constexpr std::uint8_t kTanks = 5;
constexpr std::uint8_t kDepth = 6;
// Source of every record the logger itself transmits, both in ownRequests() and in the transmitted
// log.
constexpr std::uint8_t kLogger = 35;

// Degrees to radians in units of 0.0001 rad, rounded; 90° gives lround(15707.96) = 15708. The
// callers pass positive angles, since course() stays between 39° and 55° and the wind angle stays
// between 33° and 43°.
unsigned radians(double degrees) { return static_cast<unsigned>(std::lround(degrees * kPi / 180.0 * 10000.0)); }

// Keeps a reference to the writer, so the LogWriter must outlive the Voyage.
class Voyage {
public:
    explicit Voyage(LogWriter& w) : w(w) {}

    // One second of traffic, starting at the given second.
    void second(std::uint32_t s, bool withTx)
    {
        // Every tenth second gets an absolute time tag; for example s = 20 gives kStart +
        // 200,000,000 ticks.
        if (s % 10 == 0)
            w.timeTag(kStart + std::uint64_t(s) * 1000 * kTicksPerMs);
        // Ten slots a second: heading at +5 ms and position at +20 ms in each slot (10 a second),
        // engine and wind in even slots (5 a second), course over ground and rate of turn in slots
        // 1, 5 and 9 (3 a second).
        for (int tenth = 0; tenth < 10; ++tenth) {
            // Fractional seconds feed the sine curves, so values change smoothly within the
            // second.
            const double t = s + tenth / 10.0;
            at(s, tenth * 100 + 5);
            heading(t);
            at(s, tenth * 100 + 20);
            positionRapid(t);
            if (tenth % 2 == 0) {
                at(s, tenth * 100 + 40);
                engineRapid(t);
                at(s, tenth * 100 + 60);
                wind(t);
            }
            if (tenth % 4 == 1) {
                at(s, tenth * 100 + 70);
                cogSog(t);
                at(s, tenth * 100 + 80);
                rateOfTurn(t);
            }
        }
        // After the loop come the once-a-second messages, with times set back into the first half
        // of the second.
        at(s, 330);
        depth(s);
        at(s, 360);
        speedThroughWater(s);
        at(s, 450);
        gnssPosition(s);
        if (s % 2 == 0) {
            at(s, 520);
            engineDynamic(s);
            at(s, 610);
            temperature(s);
        }
        // tanksAndBattery() sets its own times of 700 to 740 ms.
        if (s % 5 == 0)
            tanksAndBattery(s);
        // The text sentences take no at() call; they follow whatever record was written last.
        if (s % 3 == 0)
            sentences(s);
        if (s % 30 == 0)
            addressClaims(s);
        // Only the full log (write() called with a negative direction) gets the logger's requests,
        // at seconds 7, 22, 37 and 52 of each minute.
        if (withTx && s % 15 == 7)
            ownRequests(s);
    }

    // One second of the two networks: fourteen NMEA 2000 messages and
    // fifteen sentences, so that every 30 seconds bring as many of each (the
    // tanks, address claims and requests of NMEA 2000 make up the difference).
    void mixedSecond(std::uint32_t s)
    {
        if (s % 10 == 0)
            w.timeTag(kStart + std::uint64_t(s) * 1000 * kTicksPerMs);
        // Five times a second the compass, the engine and the wind; the rest
        // in between, in time order.
        for (int fifth = 0; fifth < 5; ++fifth) {
            // Fifths start at 0, 200, 400, 600 and 800 ms; the heading sentence comes first, with
            // the engine and wind records 40 and 60 ms into each fifth.
            const std::uint32_t ms = fifth * 200;
            magneticHeading(s + ms / 1000.0);
            at(s, ms + 40);
            engineRapid(s + ms / 1000.0);
            at(s, ms + 60);
            wind(s + ms / 1000.0);
            switch (fifth) {
            case 0:
                gpsSentences(s);
                break;
            case 1:
                // The rate-of-turn sentence appears twice a second, in the second and fourth
                // fifths, using times a quarter and three quarters into the second.
                rateOfTurnSentence(s + 0.25);
                at(s, 330);
                depth(s);
                at(s, 360);
                speedThroughWater(s);
                break;
            case 2:
                at(s, 470);
                gnssPosition(s);
                break;
            case 3:
                at(s, 670);
                // Even seconds carry the engine's dynamic parameters and odd seconds the
                // temperature, so exactly one of them appears each second.
                if (s % 2 == 0)
                    engineDynamic(s);
                else
                    temperature(s);
                if (s % 5 == 0)
                    tanksAndBattery(s);
                rateOfTurnSentence(s + 0.75);
                // Unlike second(), this path always writes the requests, with no flag.
                if (s % 15 == 7)
                    ownRequests(s);
                break;
            default:
                // Runs in the last fifth, after at(s, 860) from the wind record, so
                // operatingTimeRead() recovers s from `now`.
                if (s % 15 == 7)
                    operatingTimeRead();
                if (s % 5 == 0)
                    gatewayStatus(s);
                if (s % 30 == 0)
                    addressClaims(s);
                break;
            }
        }
    }

private:
    // `now` counts milliseconds from the log's start; at(3, 450) sets it to 3450.
    void at(std::uint32_t s, std::uint32_t ms) { now = s * 1000 + ms; }

    // Messages as the gateway hands them on, whole and with its clock.
    void send(std::uint32_t pgn, std::uint8_t source, const Bytes& data, std::uint8_t priority = 2,
              std::uint8_t destination = 255)
    {
        // Wraps one whole payload in a single record with the header and the current `now`;
        // destination 255 is the NMEA 2000 global address.
        w.ktfTag(Test::ktf93(CanHeader {pgn, source, destination, priority}, now, data));
    }

    // Differs from send() only in its default priority of 3; the payload still goes whole into one
    // record, whatever its length.
    void sendFast(std::uint32_t pgn, std::uint8_t source, const Bytes& data, std::uint8_t priority = 3)
    {
        send(pgn, source, data, priority);
    }

    // Base course of 47° plus two slow swings of 6° and 2°, so it stays between 39° and 55°.
    double course(double t) const { return 47.0 + 6.0 * std::sin(t / 37.0) + 2.0 * std::sin(t / 5.3); }

    void heading(double t)
    {
        // Heading is course minus 2.5° of variation. Deviation is sent as 0x7FFF, and the
        // variation of −2.5° is radians(2.5) = 436 negated and masked to 16 bits, 65536 − 436 =
        // 65100.
        send(127250, kCompass, Payload().u8(sid()).u16(radians(course(t) - 2.5)).i16(0x7FFF).i16(-radians(2.5) & 0xFFFF).u8(0xFC).bytes);
    }

    void rateOfTurn(double t)
    {
        // Rate of turn is the time derivative of course(), converted from °/s to rad/s and divided
        // by 3.125e-8. At t = 0 that is 0.5395 °/s, or 0.009416 rad/s, or about 301,000 after
        // truncation toward zero.
        const double rate = (6.0 / 37.0 * std::cos(t / 37.0) + 2.0 / 5.3 * std::cos(t / 5.3)) * kPi / 180.0;
        send(127251, kCompass, Payload().u8(sid()).i32(static_cast<std::int32_t>(rate / 3.125e-8)).u8(0xFF).u16(0xFFFF).bytes);
    }

    // Position drifts linearly with time from a fixed start, so successive records move steadily
    // north-east.
    double latitude(double t) const { return 50.7660 + t * 0.0000210; }
    double longitude(double t) const { return -1.2980 + t * 0.0000235; }

    void positionRapid(double t)
    {
        // Degrees scaled by 1e7 into 32-bit integers; 50.7660° becomes 507,660,000.
        send(129025, kGps, Payload().i32(static_cast<std::int32_t>(std::lround(latitude(t) * 1e7)))
                               .i32(static_cast<std::int32_t>(std::lround(longitude(t) * 1e7)))
                               .bytes);
    }

    void cogSog(double t)
    {
        // Knots × 0.514444 gives m/s and × 100 gives 0.01 m/s; 6.4 kn at t = 0 gives 329.
        const unsigned sog = static_cast<unsigned>(std::lround((6.4 + 0.3 * std::sin(t / 11.0)) * 0.514444 * 100));
        send(129026, kGps, Payload().u8(sid()).u8(0xFC).u16(radians(course(t) + 1.5)).u16(sog).u16(0xFFFF).bytes);
    }

    void wind(double t)
    {
        // 14 kn at t = 0 gives 720 in 0.01 m/s; the angle swings 5° around 38°.
        const unsigned speed = static_cast<unsigned>(std::lround((14.0 + 3.0 * std::sin(t / 7.0)) * 0.514444 * 100));
        send(130306, kWind, Payload().u8(sid()).u16(speed).u16(radians(38.0 + 5.0 * std::sin(t / 9.0))).u8(0xFA).u16(0xFFFF).bytes);
    }

    void engineRapid(double t)
    {
        // Speed in quarter revolutions per minute: 2150 rpm becomes 8600.
        const unsigned rpm = static_cast<unsigned>(std::lround((2150 + 40 * std::sin(t / 3.0)) * 4));
        send(127488, kEngine, Payload().u8(0).u16(rpm).u16(0xFFFF).u8(0x7F).u16(0xFFFF).bytes);
    }

    void engineDynamic(std::uint32_t s)
    {
        sendFast(127489, kEngine, Payload()
                                      .u8(0)
                                      .u16(4150)                    // oil pressure, hPa
                                      .u16(3631)                    // oil temperature, 0.1 K
                                      .u16(35415 + (s % 7))         // coolant, 0.01 K
                                      .i16(1432)                    // alternator, 0.01 V
                                      .i16(182)                     // fuel rate, 0.1 L/h
                                      .u32(4523400 + s)             // engine hours, s
                                      .u16(1250)                    // coolant pressure, hPa
                                      .u16(3400)                    // fuel pressure, hPa
                                      .u8(0xFF)
                                      .u16(0)
                                      .u16(0)
                                      .u8(62)
                                      .u8(48)
                                      .bytes);
    }

    void depth(std::uint32_t s)
    {
        // Depth in centimetres, 1240 at s = 0, swinging 3.1 m either way.
        const std::uint32_t cm = static_cast<std::uint32_t>(std::lround((12.4 + 3.1 * std::sin(s / 23.0)) * 100));
        send(128267, kDepth, Payload().u8(sid()).u32(cm).i16(-400).u8(10).bytes, 3);
    }

    void speedThroughWater(std::uint32_t s)
    {
        // 6.1 kn at s = 0 gives lround(313.8) = 314.
        const unsigned speed = static_cast<unsigned>(std::lround((6.1 + 0.2 * std::sin(s / 13.0)) * 0.514444 * 100));
        send(128259, kDepth, Payload().u8(sid()).u16(speed).u16(0xFFFF).u8(0).u8(0xFF).u8(0xFF).bytes);
    }

    void temperature(std::uint32_t s)
    {
        // 17.8 °C plus 0.05 °C for each step of s % 10, in 0.01 K; s = 3 gives lround(29110.0) =
        // 29110.
        const unsigned kelvin = static_cast<unsigned>(std::lround((273.15 + 17.8 + 0.05 * (s % 10)) * 100));
        send(130312, kDepth, Payload().u8(sid()).u8(0).u8(0).u16(kelvin).u16(0xFFFF).u8(0xFF).bytes, 5);
    }

    // The first byte packs the instance into the low nibble and the type into the high one, so
    // instance 0 type 1 gives 0x10. The level is percent × 250, so 62.5 % gives 15625, and the
    // capacity is sent in tenths of a litre.
    void tank(std::uint32_t, unsigned instance, unsigned type, double percent, unsigned litres)
    {
        send(127505, kTanks, Payload().u8(instance | type << 4).i16(static_cast<int>(std::lround(percent * 250))).u32(litres * 10).u8(0xFF).bytes, 6);
    }

    // Fuel and fresh water, then the battery: every five seconds.
    void tanksAndBattery(std::uint32_t s)
    {
        at(s, 700);
        // The fuel level drops by 0.01 % each second of the passage.
        tank(s, 0, 1, 62.5 - s * 0.01, 2000);
        at(s, 720);
        tank(s, 1, 0, 81.0, 1200);
        at(s, 740);
        battery(s);
    }

    void battery(std::uint32_t s)
    {
        // Voltage cycles through 1281 to 1284 with s % 4.
        send(127508, kTanks, Payload().u8(0).i16(1281 + static_cast<int>(s % 4)).i16(-42).u16(29815).u8(sid()).bytes, 6);
    }

    void gnssPosition(std::uint32_t s)
    {
        // The same position curves as positionRapid(), sampled at whole seconds and scaled by 1e16
        // into 64-bit integers.
        const double t = s;
        sendFast(129029, kGps, Payload()
                                   .u8(sid())
                                   .u16(19875)                           // 2024-06-01, days since 1970
                                   .u32((9 * 3600 + 30 * 60 + s) % 86400 * 10000) // time of day, 0.0001 s
                                   .i64(static_cast<std::int64_t>(std::llround(latitude(t) * 1e16)))
                                   .i64(static_cast<std::int64_t>(std::llround(longitude(t) * 1e16)))
                                   .i64(12500000)                        // altitude, 12.5 m
                                   .u8(0x23)                             // GPS+GLONASS, DGNSS fix
                                   .u8(0xFC)
                                   .u8(11)                               // satellites
                                   .i16(80)                              // HDOP 0.80
                                   .i16(140)                             // PDOP 1.40
                                   .i32(4700)                            // geoidal separation
                                   .u8(0)
                                   .bytes);
    }

    void sentences(std::uint32_t s)
    {
        char text[128];
        // Seconds since midnight; s = 0 gives 34200, which prints as 09, 30 and 00.
        const std::uint32_t clock = 9 * 3600 + 30 * 60 + s;
        const unsigned hh = clock / 3600 % 24, mm = clock / 60 % 60, ss = clock % 60;
        std::snprintf(text, sizeof text, "$GPRMC,%02u%02u%02u.00,A,5045.960,N,00117.880,W,006.4,047.5,010624,002.5,W",
                      hh, mm, ss);
        w.sentence(text);
        std::snprintf(text, sizeof text, "$SDDBT,%.1f,f,%.1f,M,%.1f,F", 40.7, 12.4, 6.8);
        w.sentence(text);
        w.sentence("$IIMWV,038.0,R,14.2,N,A");
    }

    void addressClaims(std::uint32_t)
    {
        // `functions` is parallel to `sources`: entry i belongs to device i, so both arrays must
        // keep the same length and order.
        const std::uint8_t sources[] = {kCompass, kGps, kWind, kEngine, kTanks, kDepth};
        const std::uint8_t functions[] = {140, 145, 130, 140, 150, 130};
        for (size_t i = 0; i < std::size(sources); ++i) {
            // Each claim comes 3 ms after the one before it, starting from the current `now`.
            now += 3;
            // Each device gets a different identity, stepped by i.
            const std::uint32_t identity = 0x1A2B3u + static_cast<std::uint32_t>(i) * 977u;
            const Bytes name = Payload()
                                   .u32(identity | (std::uint32_t(135 + i * 40) << 21)) // identity, manufacturer
                                   .u8(0)                                                // instances
                                   .u8(functions[i])
                                   .u8(static_cast<unsigned>(60 + i * 15) << 1)          // device class
                                   .u8(0xC0 | 4 << 4)                                    // marine industry
                                   .bytes;
            send(60928, sources[i], name, 6);
        }
    }

    void ownRequests(std::uint32_t s)
    {
        // Everything until direction(0) is marked as transmitted; leaving out the reset would mark
        // the following received traffic as transmitted too.
        w.direction(1);
        at(s, 800);
        send(59904, kLogger, Payload().u8(0x14).u8(0xF0).u8(0x01).bytes, 6, kEngine); // product information
        at(s, 820);
        send(59904, kLogger, Payload().u8(0x00).u8(0xEE).u8(0x00).bytes, 6);          // address claims
        at(s, 840);
        send(126208, kLogger, Payload().u8(0).u16(0xF010).u8(0xF8).u8(0).bytes, 3, kGps); // a group function
        w.direction(0);
    }

    // ---- The NMEA 0183 side: a compass and a GPS on a multiplexer ----

    void magneticHeading(double t)
    {
        char text[64];
        // %05.1f pads to three integer digits, so 47.0 prints as "047.0".
        std::snprintf(text, sizeof text, "$HCHDG,%05.1f,,,2.5,W", course(t));
        w.sentence(text);
    }

    void rateOfTurnSentence(double t)
    {
        // The same derivative as rateOfTurn(), kept in degrees and multiplied by 60 to give
        // degrees per minute.
        const double perMinute = (6.0 / 37.0 * std::cos(t / 37.0) + 2.0 / 5.3 * std::cos(t / 5.3)) * 60.0;
        char text[64];
        std::snprintf(text, sizeof text, "$TIROT,%.1f,A", perMinute);
        w.sentence(text);
    }

    // "ddmm.mmm,N" or "dddmm.mmm,W" of a position in degrees.
    static std::string angle(double degrees, int degreeDigits, char positive, char negative)
    {
        // Splits into whole degrees and decimal minutes; 50.7660 gives "5045.960,N", and −1.2980
        // with three digits gives "00117.880,W".
        const double a = std::fabs(degrees);
        const int whole = static_cast<int>(a);
        char text[32];
        std::snprintf(text, sizeof text, "%0*d%06.3f,%c", degreeDigits, whole, (a - whole) * 60.0,
                      degrees < 0 ? negative : positive);
        return text;
    }

    void gpsSentences(std::uint32_t s)
    {
        // Built the same way as in sentences(), so both sentence sets give the same time of day
        // for the same second.
        const std::uint32_t clock = 9 * 3600 + 30 * 60 + s;
        char time[16];
        std::snprintf(time, sizeof time, "%02u%02u%02u.00", clock / 3600 % 24, clock / 60 % 60, clock % 60);
        const std::string lat = angle(latitude(s), 2, 'N', 'S');
        const std::string lon = angle(longitude(s), 3, 'E', 'W');
        // Course and speed over ground use the same curves as cogSog(), here in degrees and knots.
        const double cog = course(s) + 1.5;
        const double sog = 6.4 + 0.3 * std::sin(s / 11.0);
        char text[128];
        std::snprintf(text, sizeof text, "$GPGGA,%s,%s,%s,2,11,0.8,12.5,M,47.0,M,,", time, lat.c_str(), lon.c_str());
        w.sentence(text);
        std::snprintf(text, sizeof text, "$GPRMC,%s,A,%s,%s,%05.1f,%05.1f,010624,002.5,W,D", time, lat.c_str(),
                      lon.c_str(), sog, cog);
        w.sentence(text);
        // Magnetic track is true track plus 2.5°, and km/h is knots × 1.852.
        std::snprintf(text, sizeof text, "$GPVTG,%05.1f,T,%05.1f,M,%.1f,N,%.1f,K,D", cog, cog + 2.5, sog, sog * 1.852);
        w.sentence(text);
        w.sentence("$GPGSA,A,3,02,05,07,09,13,16,20,27,30,,,,1.4,0.8,1.1");
        w.sentence("$GPGSV,3,1,11,02,45,120,42,05,30,300,38,07,60,045,45,09,12,210,33");
        w.sentence("$GPGSV,3,2,11,13,25,080,40,16,55,160,44,20,35,250,41,27,18,330,36");
        w.sentence("$GPGSV,3,3,11,30,70,010,47,31,08,190,28,29,05,280,22");
        std::snprintf(text, sizeof text, "$GPZDA,%s,01,06,2024,00,00", time);
        w.sentence(text);
    }

    // ---- The gateway's own messages (KTF/JXC) ----

    static constexpr std::uint16_t kGatewayModel = 8; // an Ethernet NMEA 2000 gateway
    static constexpr std::uint32_t kGatewaySerial = 240117;

    // A response or report: command, message id, part, model, serial, error word, payload.
    void gatewayResponse(std::uint8_t messageId, const Bytes& payload)
    {
        Payload body;
        // Part is always 1 and the error word always 0; the caller's payload is appended after
        // this fixed header.
        body.u8(messageId).u8(1).u16(kGatewayModel).u32(kGatewaySerial).u32(0);
        body.bytes.insert(body.bytes.end(), payload.begin(), payload.end());
        w.ktfTag(Test::ktfMessage(0xA0, body.bytes));
    }

    // Up time, processor load, free RAM, board temperature, supply voltage, humidity.
    void gatewayStatus(std::uint32_t s)
    {
        // Every field varies with s, so successive reports are not identical.
        gatewayResponse(0xF2, Payload()
                                  .u32(86400 + s)
                                  .u8(12 + s % 7)
                                  .u16(188)
                                  .i32(3150 + static_cast<int>(s % 40))
                                  .i32(12840000 - static_cast<int>(s % 9) * 10000)
                                  .i32(4620)
                                  .bytes);
    }

    // The logger asks the gateway for its operating time; the answer follows.
    void operatingTimeRead()
    {
        // Recovers the whole second from `now`; after at(s, 860), now / 1000 = s.
        const std::uint32_t s = now / 1000;
        w.direction(1);
        // The request is marked transmitted and the answer received, so the pair shows both
        // directions.
        w.ktfTag(Test::ktfMessage(0xA1, Bytes {0x15}));
        w.direction(0);
        // Engine hours match engineDynamic()'s 4523400 + s, and the up time of (86400 + s) × 1000
        // ms matches gatewayStatus()'s 86400 + s seconds.
        gatewayResponse(0x15, Payload().u32(4523400 + s).u32((86400 + s) * 1000).u32(57).bytes);
    }

    // `sequenceId` is 8-bit and the result is taken modulo 252, so the sequence id stays between 0
    // and 251.
    std::uint8_t sid() { return static_cast<std::uint8_t>(sequenceId++ % 252); }

    LogWriter& w;
    // Milliseconds since the log's start, set by at() and advanced by addressClaims().
    std::uint32_t now = 0;
    std::uint8_t sequenceId = 0;
};

// A negative `direction` gives the full log: records marked received, plus the logger's own
// requests. Zero gives the same traffic without them.
std::vector<std::uint8_t> write(std::uint32_t seconds, int direction)
{
    LogWriter w;
    w.version();
    w.description("Velmora sample log: a passage past the Solent");
    w.timeTag(kStart);
    // The clamp turns −1 into 0, so the full log also starts out marked as received.
    w.direction(direction < 0 ? 0 : static_cast<std::uint8_t>(direction));
    Voyage voyage(w);
    for (std::uint32_t s = 0; s < seconds; ++s)
        voyage.second(s, direction < 0);
    return w.bytes();
}

} // namespace

// Full log with transmitted requests mixed in.
std::vector<std::uint8_t> sampleLog(std::uint32_t seconds) { return write(seconds, -1); }

std::vector<std::uint8_t> mixedSampleLog(std::uint32_t seconds)
{
    LogWriter w;
    w.version();
    w.description("Velmora sample log: a passage past the Solent, NMEA 2000 and NMEA 0183");
    w.timeTag(kStart);
    w.direction(0);
    Voyage voyage(w);
    for (std::uint32_t s = 0; s < seconds; ++s)
        voyage.mixedSecond(s);
    return w.bytes();
}

// Received traffic only, named as the rx half of a pair.
std::vector<std::uint8_t> sampleReceivedLog(std::uint32_t seconds) { return write(seconds, 0); }

// Transmitted half: two records every other second, half a second after the received log's
// seconds, with no description. With seconds = 4 the loop runs for s = 0 and 2 and writes four
// records.
std::vector<std::uint8_t> sampleTransmittedLog(std::uint32_t seconds)
{
    LogWriter w;
    w.version();
    w.timeTag(kStart + 500 * kTicksPerMs);
    w.direction(1);
    for (std::uint32_t s = 0; s < seconds; s += 2) {
        const std::uint32_t ms = s * 1000 + 500;
        // s steps by 2 from 0, so this matches at 0, 10, 20 and so on.
        if (s % 10 == 0)
            w.timeTag(kStart + std::uint64_t(ms) * kTicksPerMs);
        w.ktfTag(Test::ktf93(CanHeader {59904, kLogger, kEngine, 6, true}, ms, Bytes {0x14, 0xF0, 0x01}));
        w.ktfTag(Test::ktf93(CanHeader {127250, kLogger, 255, 2, true}, ms + 5,
                             Bytes {0, 0x10, 0x27, 0xFF, 0x7F, 0xFF, 0x7F, 0xFC}));
    }
    return w.bytes();
}

} // namespace Velmora::Sample
