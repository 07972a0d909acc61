/*
 * Builds NMEA 2000 test inputs. Payload assembles little-endian field bytes. carrier92 and
 * carrierD0 wrap a payload in two carrier record layouts, and frameOf stores those bytes in a
 * timestamped VelmBuf. message decodes a 0x92 carrier into an N2KMsg with n2kMsgOfCarrier, and
 * fieldRows reads back every field's name and value text. DisplayGuard snapshots the process-wide
 * unit preferences and hex display flag when it is built and writes them back when it is
 * destroyed, so a test that changes them through the guard's setters leaves them as it found them.
 */
#pragma once
// Builders of NMEA 2000 payloads and carrier frames for the message tests.
#include "protocol/n2k/UnitPreferences.h"
#include "protocol/ktf/N2kCarrier.h"
#include "protocol/n2k/N2KMsg.h"
#include "protocol/core/VelmBuf.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Velmora::n2ktest {

// Little-endian payload writer.
struct Payload {
    // Bytes in the order written; each builder call appends and returns *this so calls chain.
    std::vector<uint8_t> bytes;

    Payload& u8(uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    // Appends the low `size` bytes of v, least significant first, and drops higher bits; e.g.
    // le(0x1234, 2) appends 0x34 then 0x12.
    Payload& le(uint64_t v, int size)
    {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Payload& u16(uint16_t v) { return le(v, 2); }
    Payload& u32(uint32_t v) { return le(v, 4); }
    // Signed values pass through the unsigned type of the same width, so negatives are written in
    // two's complement: i16(-1) writes FF FF.
    Payload& i16(int16_t v) { return le(static_cast<uint16_t>(v), 2); }
    Payload& i32(int32_t v) { return le(static_cast<uint32_t>(v), 4); }
    Payload& i64(int64_t v) { return le(static_cast<uint64_t>(v), 8); }
    // Fixed-length text padded with `pad` to `size` bytes.
    Payload& text(const std::string& s, size_t size, uint8_t pad)
    {
        // Longer strings are cut at `size` and shorter ones padded; e.g. text("AB", 4, 0xFF) gives
        // 41 42 FF FF.
        for (size_t i = 0; i < size; ++i)
            bytes.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : pad);
        return *this;
    }
    // Variable-length string: total length, character type 1 (ASCII), characters.
    Payload& lau(const std::string& s)
    {
        // The length byte counts itself and the type byte as well as the characters: lau("AB")
        // gives 04 01 41 42.
        bytes.push_back(static_cast<uint8_t>(s.size() + 2));
        bytes.push_back(1);
        for (char c : s)
            bytes.push_back(static_cast<uint8_t>(c));
        return *this;
    }
};

// Carrier bytes are copied into a VelmBuf and stamped with `timestamp`; message reads the record
// back out of it.
inline VelmBuf frameOf(const std::vector<uint8_t>& message, uint32_t timestamp = 0)
{
    VelmBuf buffer(message.data(), message.size(), message.size() + 8);
    buffer.setTimestamp(timestamp);
    return buffer;
}

// A 0x92 carrier: message with source.
inline VelmBuf carrier92(uint32_t pgn, const std::vector<uint8_t>& data, uint8_t source = 1,
                         uint8_t destination = 255, uint8_t priority = 2, uint32_t timestamp = 0)
{
    // Record: type 0x92, a length byte counting the 7 header bytes after it plus the data
    // (priority, three little-endian PGN bytes, destination, source, data length), then the data;
    // 8 data bytes give length 15.
    std::vector<uint8_t> m{0x92,
                           static_cast<uint8_t>(data.size() + 7),
                           priority,
                           static_cast<uint8_t>(pgn),
                           static_cast<uint8_t>(pgn >> 8),
                           static_cast<uint8_t>(pgn >> 16),
                           destination,
                           source,
                           static_cast<uint8_t>(data.size())};
    m.insert(m.end(), data.begin(), data.end());
    return frameOf(m, timestamp);
}

// A 0xD0 carrier: a reassembled fast packet for a PDU2 PGN (PF >= 240).
inline VelmBuf carrierD0(uint32_t pgn, const std::vector<uint8_t>& data, uint8_t source,
                         uint8_t priority, uint32_t deviceTime)
{
    // The 16-bit length counts the whole record including its 13 header bytes; 10 data bytes give
    // 23, written 0x17 0x00.
    const size_t total = 13 + data.size();
    // The third PGN byte keeps only bits 16 and 17 of the PGN and carries the priority from bit 2
    // up; PGN 130306 (0x1FD02) at priority 2 gives (1 & 3) | (2 << 2) = 0x09. Destination is fixed
    // at 255.
    std::vector<uint8_t> m{0xD0,
                           static_cast<uint8_t>(total),
                           static_cast<uint8_t>(total >> 8),
                           255,
                           source,
                           static_cast<uint8_t>(pgn),
                           static_cast<uint8_t>(pgn >> 8),
                           static_cast<uint8_t>(((pgn >> 16) & 3) | (priority << 2)),
                           1,
                           static_cast<uint8_t>(deviceTime),
                           static_cast<uint8_t>(deviceTime >> 8),
                           static_cast<uint8_t>(deviceTime >> 16),
                           static_cast<uint8_t>(deviceTime >> 24)};
    m.insert(m.end(), data.begin(), data.end());
    // The record carries the device time itself; the buffer timestamp is left at 0.
    return frameOf(m);
}

inline N2KMsg message(uint32_t pgn, const std::vector<uint8_t>& data, uint8_t source = 1,
                      uint8_t destination = 255, uint8_t priority = 2)
{
    // Messages are built as a 0x92 carrier, so tests reach N2KMsg through the same carrier
    // decoding path.
    const VelmBuf frame = carrier92(pgn, data, source, destination, priority);
    return n2kMsgOfCarrier(*frame.record());
}

// The units a text is asked for: the process-wide choice, or the catalogue's.
inline UnitPreferences unitsFor(bool userUnits)
{
    return userUnits ? unitPreferences() : kCatalogueUnits;
}

// Restores the process-wide display settings a test changes.
struct DisplayGuard {
    // Default member initialisers take the snapshot at construction, before the test changes
    // anything.
    UnitPreferences saved = unitPreferences();
    bool hex = hexDisplay();
    ~DisplayGuard()
    {
        setUnitPreferences(saved);
        setHexDisplay(hex);
    }
    void positionForm(uint8_t form)
    {
        UnitPreferences p = unitPreferences();
        // Byte 7 of the preferences holds the position form; the whole set is read, changed and
        // stored back.
        p[7] = form;
        setUnitPreferences(p);
    }
    void set(size_t index, uint8_t value)
    {
        UnitPreferences p = unitPreferences();
        p[index] = value;
        setUnitPreferences(p);
    }
};

// Field texts by row, for compact expectations.
struct FieldRow {
    std::string name;
    std::string value;
};

inline std::vector<FieldRow> fieldRows(N2KMsg& msg, bool userUnits)
{
    std::vector<FieldRow> rows;
    // The count is read once; fieldAt is called twice for each row, once for the name and once for
    // the value text.
    const uint64_t n = msg.fieldCount();
    for (uint64_t i = 0; i < n; ++i)
        rows.push_back({msg.fieldAt(i)->name(), msg.fieldAt(i)->valueText(unitsFor(userUnits))});
    return rows;
}

} // namespace Velmora::n2ktest
