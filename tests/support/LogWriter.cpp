/*
 * Builds test fixtures as byte vectors. The free functions compose unframed KTF messages and text
 * lines, and LogWriter appends them to one growing buffer, as escaped tags or escaped raw traffic,
 * until save writes it out. Each LogWriter method returns the writer, so calls chain, and their
 * order is the order of bytes in the file. canRecording drives canFrame through one scripted CAN
 * session, so the same traffic can be produced in any CanForm. TempFile supplies a throwaway path
 * in its own folder for save or writeFile.
 */
#include "tests/support/LogWriter.h"

#include "protocol/ktf/KtfFrame.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace Velmora::Test {

namespace {

// The escape byte begins both tag markers, so escaped() doubles it wherever it appears in a
// payload or in traffic.
constexpr uint8_t esc = 0x1B;

// Writes the low 16 bits little-endian and drops the higher bits, e.g. 0x12345 gives 45 23.
void putU16(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// A little-endian u32 written as two u16 halves: 0x11223344 gives 44 33 22 11.
void putU32(Bytes& b, uint32_t v)
{
    putU16(b, v);
    putU16(b, v >> 16);
}

// A three-byte PGN, low byte first, with the top byte masked to its two low bits: 127251 (0x1F113)
// gives 13 F1 01.
void putPgn(Bytes& b, uint32_t pgn)
{
    putU16(b, pgn);
    b.push_back(static_cast<uint8_t>((pgn >> 16) & 0x03));
}

// Identifier bytes 4-7 of a 0x95 or 0xD0 message, direction bit included.
Bytes idBytes(const CanHeader& h)
{
    const uint32_t id = canIdOf(h);
    Bytes b;
    putU32(b, id);
    // Byte 3 is the identifier's top byte; a 29-bit value leaves its bit 7 free, and that bit
    // carries the transmit flag.
    if (h.tx)
        b[3] |= 0x80;
    return b;
}

// XOR of every character given; nmeaSentence leaves out the leading '$' or '!'.
uint8_t nmeaXor(std::string_view body)
{
    uint8_t x = 0;
    for (char c : body)
        x ^= static_cast<uint8_t>(c);
    return x;
}

std::string hex2(unsigned v)
{
    char text[3];
    // Two uppercase hex digits of the low byte; the third char of text holds snprintf's NUL.
    std::snprintf(text, sizeof text, "%02X", v & 0xFFu);
    return text;
}

} // namespace

Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes ktfMessage(uint8_t command, const Bytes& body)
{
    // The length byte is the body size alone, not counting the command or the length byte.
    return concat({{command, static_cast<uint8_t>(body.size())}, body});
}

Bytes ktfLongMessage(uint8_t command, const Bytes& body)
{
    Bytes m{command};
    // T counts the command and its own two bytes as well as the body, so a 5-byte body gives T =
    // 8.
    putU16(m, static_cast<uint32_t>(body.size() + 3));
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

uint32_t canIdOf(const CanHeader& h)
{
    // PF is the PGN's middle byte. Below 240 (PDU1), PS carries the destination; otherwise PS is
    // the PGN's low byte. Example: priority 2, PGN 127251 (0x1F113), source 0xCC gives DP 1 and PF
    // 0xF1 (241, so PS = 0x13), hence id 0x09F113CC.
    const uint32_t pf = (h.pgn >> 8) & 0xFF;
    const uint32_t dp = (h.pgn >> 16) & 0x03;
    const uint32_t ps = pf < 240 ? h.destination : (h.pgn & 0xFF);
    return (uint32_t(h.priority & 7) << 26) | (dp << 24) | (pf << 16) | (ps << 8) | h.source;
}

Bytes ktf95(uint16_t timeMs, const CanHeader& h, const Bytes& data)
{
    // The length counts 2 time bytes and 4 identifier bytes plus the data, so 8 data bytes give
    // 14.
    Bytes m{0x95, static_cast<uint8_t>(data.size() + 6)};
    putU16(m, timeMs);
    const Bytes id = idBytes(h);
    m.insert(m.end(), id.begin(), id.end());
    m.insert(m.end(), data.begin(), data.end());
    return m;
}

Bytes ktf92(const CanHeader& h, const Bytes& data)
{
    // The length counts priority, three PGN bytes, destination, source and data count (7) plus the
    // data.
    Bytes m{0x92, static_cast<uint8_t>(data.size() + 7), static_cast<uint8_t>(h.priority & 7)};
    putPgn(m, h.pgn);
    m.push_back(h.destination);
    m.push_back(h.source);
    m.push_back(static_cast<uint8_t>(data.size()));
    m.insert(m.end(), data.begin(), data.end());
    return m;
}

Bytes ktf93(const CanHeader& h, uint32_t deviceTimeMs, const Bytes& data)
{
    // Like 0x92, but with a four-byte device time after the source, hence 11 bytes before the
    // data.
    Bytes m{0x93, static_cast<uint8_t>(data.size() + 11), static_cast<uint8_t>(h.priority & 7)};
    putPgn(m, h.pgn);
    m.push_back(h.destination);
    m.push_back(h.source);
    putU32(m, deviceTimeMs);
    m.push_back(static_cast<uint8_t>(data.size()));
    m.insert(m.end(), data.begin(), data.end());
    return m;
}

Bytes ktf94(const CanHeader& h, const Bytes& data)
{
    // There is no source byte here: priority, PGN, destination and count make 6.
    Bytes m{0x94, static_cast<uint8_t>(data.size() + 6), static_cast<uint8_t>(h.priority & 7)};
    putPgn(m, h.pgn);
    m.push_back(h.destination);
    m.push_back(static_cast<uint8_t>(data.size()));
    m.insert(m.end(), data.begin(), data.end());
    return m;
}

Bytes ktfD0(const CanHeader& h, uint32_t deviceTimeMs, const Bytes& data, uint8_t kind)
{
    Bytes m{0xD0};
    // The u16 total counts every byte from the command on: command, two length bytes, destination,
    // four identifier bytes, kind and four time bytes make 13.
    putU16(m, static_cast<uint32_t>(13 + data.size()));
    const uint32_t pf = (h.pgn >> 8) & 0xFF;
    // PDU2 PGNs (PF 240 and above) carry no destination, so 255 is written.
    m.push_back(pf < 240 ? h.destination : 255);
    const Bytes id = idBytes(h);
    m.insert(m.end(), id.begin(), id.end());
    m.push_back(kind);
    putU32(m, deviceTimeMs);
    m.insert(m.end(), data.begin(), data.end());
    return m;
}

std::vector<Bytes> fastPacketFrames(uint16_t timeMs, const CanHeader& h, uint8_t sequence,
                                    const Bytes& payload)
{
    std::vector<Bytes> frames;
    // The 3-bit sequence sits in the top bits of each frame's first byte, and the frame index in
    // the low 5.
    const uint8_t seq = static_cast<uint8_t>((sequence & 7) << 5);
    size_t used = 0;
    // The index == 0 test makes at least one frame even for an empty payload. A 43-byte payload
    // takes 6 bytes in frame 0 and 7 in each of frames 1-5 (41 bytes), then 2 in frame 6. That
    // makes 7 frames, the last padded with five 0xFF.
    for (uint8_t index = 0; index == 0 || used < payload.size(); ++index) {
        Bytes data{static_cast<uint8_t>(seq | (index & 0x1F))};
        size_t room = 7;
        if (index == 0) {
            // The first frame's second byte is the total payload size, which leaves room for 6
            // data bytes.
            data.push_back(static_cast<uint8_t>(payload.size()));
            room = 6;
        }
        for (size_t k = 0; k < room; ++k)
            data.push_back(used < payload.size() ? payload[used++] : 0xFF);
        frames.push_back(ktf95(timeMs, h, data));
    }
    return frames;
}

Bytes ktfFramed(const Bytes& message)
{
    Bytes out;
    appendKtfFrame(out, message);
    return out;
}

Bytes ktfFramedBadChecksum(const Bytes& message)
{
    Bytes framed = ktfFramed(message);
    // The checksum sits before DLE ETX; when it was stuffed, both copies change.
    const size_t at = framed.size() - 3;
    // A stuffed checksum is a DLE pair. One copy is removed and the other is set to 0x11, so the
    // frame keeps a single checksum byte that no longer matches.
    if (framed[at] == kKtfDle && framed[at - 1] == kKtfDle) {
        framed.erase(framed.begin() + static_cast<long>(at));
        framed[at - 1] = 0x11;
    } else {
        // Otherwise the checksum is bumped by one. If that lands on the DLE value, it is replaced
        // by 0x12 rather than left as an unstuffed DLE.
        framed[at] = static_cast<uint8_t>(framed[at] + 1);
        if (framed[at] == kKtfDle)
            framed[at] = 0x12;
    }
    return framed;
}

std::string nmeaSentence(std::string_view body, bool goodChecksum, std::string_view terminator)
{
    // body starts with '$' or '!'; the checksum covers what follows it.
    const uint8_t x = nmeaXor(body.substr(1));
    std::string s(body);
    s += '*';
    // XOR with 0x5A always changes the value, so the bad checksum never matches; e.g. 0x47 becomes
    // 0x1D.
    s += hex2(goodChecksum ? x : static_cast<uint8_t>(x ^ 0x5A));
    s += terminator;
    return s;
}

std::string canAsciiLine(uint32_t msOfDay, bool tx, uint32_t canId, const Bytes& data,
                         std::string_view terminator)
{
    char head[40];
    // Example: 36,000,015 ms gives s = 36000, so the line starts "10:00:00.015". Hours wrap at 100
    // to keep two digits, and the identifier is cut to 29 bits.
    const uint32_t s = msOfDay / 1000;
    std::snprintf(head, sizeof head, "%02u:%02u:%02u.%03u %c %08X", (s / 3600) % 100, (s / 60) % 60,
                  s % 60, msOfDay % 1000, tx ? 'T' : 'R', canId & 0x1FFFFFFFu);
    std::string line = head;
    for (uint8_t b : data) {
        line += ' ';
        line += hex2(b);
    }
    line += terminator;
    return line;
}

std::string rxTxLine(bool tx, uint32_t number, uint32_t canId, const Bytes& data8,
                     std::string_view terminator)
{
    std::string line = tx ? "Tx " : "Rx ";
    line += std::to_string(number);
    // Identifier bytes go out most significant first; hex2 keeps only the low byte of each shift.
    for (int shift = 24; shift >= 0; shift -= 8) {
        line += ' ';
        line += hex2(canId >> shift);
    }
    // There are always eight data pairs: missing bytes are written as 00, and bytes past the
    // eighth are left out.
    for (size_t i = 0; i < 8; ++i) {
        line += ' ';
        line += hex2(i < data8.size() ? data8[i] : 0);
    }
    line += terminator;
    return line;
}

void LogWriter::escaped(const uint8_t* data, size_t n)
{
    // Each escape byte is written twice, so a reader cannot take payload or traffic for a tag
    // marker.
    for (size_t i = 0; i < n; ++i) {
        out.push_back(data[i]);
        if (data[i] == esc)
            out.push_back(esc);
    }
}

LogWriter& LogWriter::tag(uint8_t type, const Bytes& payload)
{
    // A tag is ESC 0x01, the type, the escaped payload, then ESC 0x0A. The end pair is appended
    // unescaped after openTag.
    openTag(type, payload);
    out.push_back(esc);
    out.push_back(0x0A);
    return *this;
}

LogWriter& LogWriter::openTag(uint8_t type, const Bytes& payload)
{
    out.push_back(esc);
    out.push_back(0x01);
    out.push_back(type);
    escaped(payload.data(), payload.size());
    return *this;
}

LogWriter& LogWriter::version(uint32_t thousandths)
{
    Bytes p;
    // The version is a u32 LE count of thousandths in a type-1 tag; the default 1002 gives EA 03
    // 00 00.
    putU32(p, thousandths);
    return tag(1, p);
}

LogWriter& LogWriter::description(std::string_view text)
{
    return tag(2, bytesOf(text));
}

LogWriter& LogWriter::timeTag(uint64_t fileTime)
{
    Bytes p;
    // The 64-bit FILETIME goes out as 8 little-endian bytes, low half first, in a type-3 tag.
    putU32(p, static_cast<uint32_t>(fileTime));
    putU32(p, static_cast<uint32_t>(fileTime >> 32));
    return tag(3, p);
}

LogWriter& LogWriter::direction(uint8_t value)
{
    return tag(5, Bytes{value});
}

LogWriter& LogWriter::ktfTag(const Bytes& message)
{
    return tag(7, message);
}

LogWriter& LogWriter::raw(const Bytes& bytes)
{
    escaped(bytes.data(), bytes.size());
    return *this;
}

LogWriter& LogWriter::raw(std::string_view text)
{
    escaped(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return *this;
}

LogWriter& LogWriter::frame(const Bytes& message)
{
    // The framed message passes through escaped() like any raw traffic, so escape bytes inside the
    // frame are doubled too.
    return raw(ktfFramed(message));
}

LogWriter& LogWriter::sentence(std::string_view body, bool goodChecksum)
{
    return raw(nmeaSentence(body, goodChecksum));
}

LogWriter& LogWriter::canAscii(uint32_t msOfDay, bool tx, uint32_t canId, const Bytes& data)
{
    return raw(canAsciiLine(msOfDay, tx, canId, data));
}

LogWriter& LogWriter::rxTx(bool tx, uint32_t number, uint32_t canId, const Bytes& data8)
{
    return raw(rxTxLine(tx, number, canId, data8));
}

LogWriter& LogWriter::canFrame(CanForm form, uint32_t deviceMs, const CanHeader& h, const Bytes& data)
{
    // FrameTags and SerialFrames carry the same 0x95 message with only the low 16 bits of
    // deviceMs. AsciiLines uses the full value as a time of day.
    switch (form) {
    case CanForm::FrameTags:
        return ktfTag(ktf95(static_cast<uint16_t>(deviceMs), h, data));
    case CanForm::SerialFrames:
        return frame(ktf95(static_cast<uint16_t>(deviceMs), h, data));
    case CanForm::AsciiLines:
        return canAscii(deviceMs, h.tx, canIdOf(h), data);
    }
    // Reached only for a value outside the three enumerators; nothing is written.
    return *this;
}

LogWriter canRecording(CanForm form, uint64_t startFileTime, uint32_t deviceStartMs)
{
    // Headers are {pgn, source, destination, priority}. gnssA, gnssB and stray share one PGN and
    // differ only in source.
    const CanHeader rateOfTurn{127251, 0xCC, 255, 2};
    const CanHeader rudder{127245, 0x21, 255, 2};
    const CanHeader heading{127237, 0xAC, 255, 2};
    const CanHeader gnssA{129029, 0x10, 255, 3};
    const CanHeader gnssB{129029, 0x11, 255, 3};
    const CanHeader stray{129029, 0x12, 255, 3};
    CanHeader sent = rudder;
    sent.tx = true;
    // 43 bytes (0x30, 0x31, ...) make a seven-frame fast packet; otherPosition differs only in its
    // first byte.
    Bytes position(43);
    for (size_t i = 0; i < position.size(); ++i)
        position[i] = static_cast<uint8_t>(0x30 + i);
    Bytes otherPosition = position;
    otherPosition[0] = 0x99;

    const uint32_t t0 = deviceStartMs;
    // Device times wrap at a day's length, so an ASCII line's time of day stays below 24 h; with
    // the default start, frame 0 is 10:00:00.000.
    constexpr uint32_t kDayMs = 86'400'000;
    LogWriter log;
    log.timeTag(startFileTime).version();
    auto frame = [&](uint32_t ms, const CanHeader& h, const Bytes& data) {
        log.canFrame(form, (t0 + ms) % kDayMs, h, data);
    };
    auto frames = [&](const CanHeader& h, uint8_t sequence, const Bytes& payload) {
        // Only the frames' data is used, so their own time stamp is left at 0.
        return fastPacketFrames(0, h, sequence, payload);
    };
    // A frame's data: what follows the 8 header bytes.
    auto dataOf = [](const Bytes& message) { return Bytes(message.begin() + 8, message.end()); };

    frame(0, rateOfTurn, {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF});
    // Six bytes fit in the first frame, so this fast packet is a single frame.
    frame(15, heading, dataOf(frames(heading, 5, {0x3C, 0xC0, 0x1F, 0xFF, 0x7F, 0xFF})[0]));
    frame(20, rudder, {0x00, 0xFF, 0x10, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
    const std::vector<Bytes> a = frames(gnssA, 1, position);
    const std::vector<Bytes> b = frames(gnssB, 2, otherPosition);
    uint32_t ms = 30;
    // Frames of a and b alternate, each b frame 4 ms after its a frame, 10 ms per round: a's
    // frames are at 30, 40, ..., 90.
    for (size_t i = 0; i < a.size(); ++i) {
        frame(ms, gnssA, dataOf(a[i]));
        frame(ms + 4, gnssB, dataOf(b[i]));
        if (i == 2) {
            // Frame 3 of a packet whose frame 0 is never logged.
            frame(ms + 6, stray, dataOf(frames(stray, 3, position)[3]));
            log.sentence("GPGLL,4916.45,N,12311.12,W,225444,A");
        }
        // In round 4 (ms 70), a frame with the transmit bit set is logged at 77.
        if (i == 4)
            frame(ms + 7, sent, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
        ms += 10;
    }
    // A time tag that agrees with the device clocks, then one that pulls
    // the clock forward to 1000 ms.
    log.timeTag(startFileTime + 100 * ticksPerMs);
    // After the loop ms is 100, so this frame matches the tag at +100 ms.
    frame(ms, rateOfTurn, {0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF});
    log.timeTag(startFileTime + 1000 * ticksPerMs);
    // Logged at 112 by the device clock, but after a tag that claims 1000 ms.
    frame(ms + 12, rateOfTurn, {0xFF, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF});
    const std::vector<Bytes> c = frames(gnssA, 2, otherPosition);
    // Seven frames 9 ms apart, from 120 to 174.
    for (size_t i = 0; i < c.size(); ++i)
        frame(ms + 20 + uint32_t(i) * 9, gnssA, dataOf(c[i]));
    frame(ms + 90, heading, dataOf(frames(heading, 6, {0x3D, 0xC0, 0x1F, 0xFF, 0x7F, 0xFF})[0]));
    frame(ms + 95, rateOfTurn, {0xFF, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF});
    return log;
}

LogWriter& LogWriter::verbatim(const Bytes& bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
    return *this;
}

void LogWriter::save(const std::string& path) const { writeFile(path, out); }

void writeFile(const std::string& path, const Bytes& bytes)
{
    // Any existing file is truncated. The check after write catches a failed open as well as a
    // failed write.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

TempFile::TempFile(const std::string& name)
{
    // TMPDIR is used when set and non-empty, else /tmp. mkdtemp replaces the XXXXXX in place, so
    // pattern becomes the folder's path.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/velmora-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("TempFile: cannot make a folder");
    dir = pattern;
    // Only the path is made; the file exists after write() or save().
    file = dir + "/" + name;
}

TempFile::~TempFile()
{
    // Removes the folder and whatever was written in it; errors are swallowed, so the destructor
    // does not throw.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

void TempFile::write(const Bytes& bytes) const { writeFile(file, bytes); }

} // namespace Velmora::Test
