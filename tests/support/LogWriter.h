#pragma once
// Builds log files in code, so that every test makes its own fixtures:
// escaped tags, raw traffic with KTF serial frames, CAN ASCII lines and
// NMEA 0183 sentences, plus the unframed KTF messages they carry.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace Velmora::Test {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(std::string_view text);
Bytes concat(std::initializer_list<Bytes> parts);

// The little-endian fields of a message's data, written in order.
struct Payload {
    Bytes bytes;
    Payload& u8(unsigned v)
    {
        bytes.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Payload& u16(unsigned v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
    Payload& i16(int v) { return u16(static_cast<unsigned>(v) & 0xFFFF); }
    Payload& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Payload& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    Payload& i64(int64_t v)
    {
        return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
    }
    // A fixed-length string padded with NUL bytes, as devices send them.
    Payload& text(const std::string& s, size_t length)
    {
        for (size_t i = 0; i < length; ++i)
            u8(i < s.size() ? static_cast<unsigned char>(s[i]) : 0);
        return *this;
    }
    Payload& raw(const Bytes& b)
    {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
};

// ---- Unframed KTF messages ([command, length, body]) ----

// Any short-form message: command, L = body size, body.
Bytes ktfMessage(uint8_t command, const Bytes& body);
// A long-form message (commands 0xD0 and above): command, T = 3 + body (u16 LE), body.
Bytes ktfLongMessage(uint8_t command, const Bytes& body);

// The CAN identifier bytes 4-7 of a 0x95 message for a PGN sent by a source.
// For PDU1 PGNs (PF < 240) the destination goes into PS.
struct CanHeader {
    uint32_t pgn = 0;
    uint8_t source = 0;
    uint8_t destination = 255;
    uint8_t priority = 6;
    bool tx = false;
};
// 29-bit identifier of the header (no direction bit).
uint32_t canIdOf(const CanHeader& h);

// KTF 0x95 CAN packet: time (u16 ms), identifier bytes, up to 8 data bytes.
Bytes ktf95(uint16_t timeMs, const CanHeader& h, const Bytes& data);
// KTF 0x92 (with source), 0x93 (with device time), 0x94 (to send).
Bytes ktf92(const CanHeader& h, const Bytes& data);
Bytes ktf93(const CanHeader& h, uint32_t deviceTimeMs, const Bytes& data);
Bytes ktf94(const CanHeader& h, const Bytes& data);
// KTF 0xD0 reassembled message with its device time.
Bytes ktfD0(const CanHeader& h, uint32_t deviceTimeMs, const Bytes& data, uint8_t kind = 1);

// The 0x95 frames of one fast packet: the first carries the sequence, the
// total and 6 bytes, every further one 7 bytes (unused bytes 0xFF).
std::vector<Bytes> fastPacketFrames(uint16_t timeMs, const CanHeader& h, uint8_t sequence,
                                    const Bytes& payload);

// The serial wire form (the program's own frame writer): DLE STX, stuffed message and checksum, DLE ETX.
Bytes ktfFramed(const Bytes& message);
// The same frame with a checksum that does not hold.
Bytes ktfFramedBadChecksum(const Bytes& message);

// ---- Text lines ----

// "$" or "!" + body + "*hh" + terminator; with a wrong checksum when asked.
std::string nmeaSentence(std::string_view body, bool goodChecksum = true,
                         std::string_view terminator = "\r\n");
// "hh:mm:ss.fff R|T IIIIIIII dd dd ...\r\n" (a CAN frame ASCII line).
std::string canAsciiLine(uint32_t msOfDay, bool tx, uint32_t canId, const Bytes& data,
                         std::string_view terminator = "\r\n");
// "Rx |Tx " + number + twelve hex byte pairs: identifier MSB first, 8 data bytes.
std::string rxTxLine(bool tx, uint32_t number, uint32_t canId, const Bytes& data8,
                     std::string_view terminator = "\r\n");

// The three forms in which gateways log CAN frames: KTF 0x95 messages in
// frame tags, the same in their serial framing in raw traffic, and CAN frame
// ASCII lines.
enum class CanForm { FrameTags, SerialFrames, AsciiLines };

// ---- FILETIME ----

// 100-ns ticks of 2024-01-01 00:00:00 UTC.
constexpr uint64_t someFileTime = 133485408000000000ull;
constexpr uint64_t ticksPerMs = 10000;

// ---- The log file ----

class LogWriter {
public:
    // Tags; payload bytes 0x1B are doubled.
    LogWriter& tag(uint8_t type, const Bytes& payload);
    LogWriter& version(uint32_t thousandths = 1002);
    LogWriter& description(std::string_view text);
    LogWriter& timeTag(uint64_t fileTime);
    LogWriter& direction(uint8_t value);          // 0 Rx, 1 Tx, other: none
    LogWriter& ktfTag(const Bytes& message);      // type 7, unframed message
    // A tag start and payload without its end (an unterminated tag).
    LogWriter& openTag(uint8_t type, const Bytes& payload);

    // Raw traffic; bytes 0x1B are doubled.
    LogWriter& raw(const Bytes& bytes);
    LogWriter& raw(std::string_view text);
    LogWriter& frame(const Bytes& message);       // serial KTF frame of the message
    LogWriter& sentence(std::string_view body, bool goodChecksum = true);
    LogWriter& canAscii(uint32_t msOfDay, bool tx, uint32_t canId, const Bytes& data);
    LogWriter& rxTx(bool tx, uint32_t number, uint32_t canId, const Bytes& data8);
    // One CAN frame in the given form, logged at a device time in ms (a time
    // of day for an ASCII line; its low 16 bits are the 0x95 message's clock).
    LogWriter& canFrame(CanForm form, uint32_t deviceMs, const CanHeader& h, const Bytes& data);

    // Bytes exactly as given, for broken escapes and stray tag ends.
    LogWriter& verbatim(const Bytes& bytes);

    const Bytes& bytes() const { return out; }
    size_t size() const { return out.size(); }
    // Writes the file; throws std::runtime_error when it cannot.
    void save(const std::string& path) const;

private:
    void escaped(const uint8_t* data, size_t n);

    Bytes out;
};

// A CAN recording in one form, after a time tag at startFileTime: single-frame
// packets of two sources, a fast packet of one frame, two fast packets of
// seven frames from two sources with their frames interleaved, one
// transmitted packet, a frame of a packet whose first frame was never logged,
// an NMEA 0183 sentence between frames, and later time tags, one of which
// pulls the clock forward past what the device clocks say. Device times
// start at deviceStartMs (a time of day for ASCII lines).
LogWriter canRecording(CanForm form, uint64_t startFileTime, uint32_t deviceStartMs = 36'000'000);

// Writes the bytes as the whole file; throws std::runtime_error when it cannot.
void writeFile(const std::string& path, const Bytes& bytes);

// A file in a fresh temporary folder, removed with the object.
class TempFile {
public:
    explicit TempFile(const std::string& name = "log.tqr");
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const { return file; }
    void write(const Bytes& bytes) const;

private:
    std::string dir;
    std::string file;
};

} // namespace Velmora::Test
