/*
 * Tests how N2KMsg decodes NMEA 2000 payloads and answers with field texts. Messages come from the
 * support helpers (message, Payload, frameOf, carrier92, carrierD0) or from KTF carrier frames
 * through n2kMsgOfCarrier. fieldCount() decodes the field list; fieldAt(), fieldCell(), key() and
 * the value, raw and unit texts then read it, and fieldAt() returns nullptr on a message not yet
 * decoded, so each test calls fieldCount() first. Texts that depend on units or display form run
 * under a DisplayGuard whose settings each case picks. Also covered: repeated sets driven by a
 * count field, NUL-padded and variable strings, the group-function parameter, fast-packet
 * reassembly, the KTF round trip, copy, move and assign, and random payloads for every catalogue
 * PGN.
 */
#include "protocol/n2k/N2KMsg.h"

#include "N2KTestSupport.h"
#include "protocol/ktf/FastPacket.h"
#include "protocol/ktf/KtfCodec.h"
#include "protocol/ktf/N2kCarrier.h"
#include "protocol/n2k/LibN2K_Enum.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace Velmora;
using namespace Velmora::n2ktest;

namespace {

// Returns the value text of the first field with this name, in user units if asked; a missing name
// returns a marker text, so a failing EXPECT shows the name instead of dereferencing null.
std::string fieldText(N2KMsg& msg, const std::string& name, bool userUnits = false)
{
    // fieldCount() decodes the list before any fieldAt() call.
    const uint64_t n = msg.fieldCount();
    for (uint64_t i = 0; i < n; ++i)
        if (msg.fieldAt(i)->name() == name)
            return msg.fieldAt(i)->valueText(unitsFor(userUnits));
    return "<no field " + name + ">";
}

// Collects each field's position() in list order; the tests expect 1, 2, 3 and so on.
std::vector<uint32_t> positions(N2KMsg& msg)
{
    std::vector<uint32_t> out;
    for (uint64_t i = 0; i < msg.fieldCount(); ++i)
        out.push_back(msg.fieldAt(i)->position());
    return out;
}

// PGN 129029 with `stations` reference-station sets and `declared` in the count field.
std::vector<uint8_t> gnssPosition(uint8_t declared, int stations)
{
    // The fixed part is 43 bytes (1+2+4+8+8+8+1+1+1+2+2+4+1) ending with the count byte, and each
    // station adds 4, so one station gives the 47 bytes CarriersFillTheHeader expects.
    Payload p;
    p.u8(7)                                 // SID
        .u16(19723)                         // 2024-01-01
        .u32(450155000)                     // 12:30:15.5 in 0.0001 s
        .i64(515000000000000000LL)          // 51.5 degrees in 1e-16
        .i64(-12500000000000000LL)          // -1.25 degrees
        .i64(12500000)                      // 12.5 m in 1e-6
        .u8(0x20)                           // GPS, DGNSS fix
        .u8(0xFD)                           // integrity Safe, reserved ones
        .u8(9)                              // satellites
        .i16(85)                            // HDOP 0.85
        .i16(150)                           // PDOP 1.50
        .i32(4710)                          // geoidal separation 47.10 m
        .u8(declared);
    // Each station is a u16 with 0xF in its low 4 bits (the type shows as not available) and ID
    // 100+i in its upper 12, then age 250, shown as 2.500 s. The count written need not match the
    // stations present.
    for (int i = 0; i < stations; ++i)
        p.u16(static_cast<uint16_t>((100 + i) << 4 | 0x0F)).u16(250); // type n/a, id, age 2.5 s
    return p.bytes;
}

} // namespace

TEST(N2KMsg, EmptyAndRejectedFramesGiveEmptyMessages)
{
    N2KMsg empty;
    EXPECT_EQ(empty.length(), 0u);
    EXPECT_EQ(empty.timestamp(), 0u);
    EXPECT_EQ(empty.fieldCount(), 0u);

    // A 0x94 whose data length byte is 225.
    std::vector<uint8_t> m94{0x94, 231, 2, 0x12, 0xF1, 0x01, 255, 225};
    // Pads the frame to 8 header bytes plus the 225 data bytes the length byte declares; that is
    // one more than the 224 that KtfFormReadsBack carries, and the decoded message is empty.
    m94.resize(233, 0xAA);
    const VelmBuf big = frameOf(m94, 1234);
    N2KMsg fromBig = n2kMsgOfCarrier(*big.record());
    EXPECT_EQ(fromBig.length(), 0u);
    EXPECT_EQ(fromBig.timestamp(), 0u);
    EXPECT_EQ(fromBig.fieldCount(), 0u);

    // Not a carrier at all.
    const VelmBuf jxc = frameOf({0xA0, 2, 1, 2}, 99);
    N2KMsg fromJxc = n2kMsgOfCarrier(*jxc.record());
    EXPECT_EQ(fromJxc.length(), 0u);
    EXPECT_EQ(fromJxc.timestamp(), 0u);
    // Even a message built from a frame that is no carrier has a key starting with "p".
    EXPECT_TRUE(fromJxc.key().starts_with("p"));
}

TEST(N2KMsg, CarriersFillTheHeader)
{
    // The 0x92 form carries source, destination, priority and timestamp, and all of them come
    // through unchanged.
    const VelmBuf f92 = carrier92(127250, {1, 2, 3, 4, 5, 6, 7, 8}, 0x23, 0x40, 3, 555);
    N2KMsg a = n2kMsgOfCarrier(*f92.record());
    EXPECT_EQ(a.pgn(), 127250u);
    EXPECT_EQ(a.source, 0x23);
    EXPECT_EQ(a.destination, 0x40);
    EXPECT_EQ(a.priority, 3);
    EXPECT_EQ(a.timestamp(), 555u);
    ASSERT_EQ(a.length(), 8u);
    EXPECT_EQ(a.data()[7], 8);

    // The 0xD0 form is given no destination here, and the decoded message reports 255.
    const VelmBuf fd0 = carrierD0(129029, gnssPosition(1, 1), 0x11, 3, 0xABCDEF);
    N2KMsg b = n2kMsgOfCarrier(*fd0.record());
    EXPECT_EQ(b.pgn(), 129029u);
    EXPECT_EQ(b.source, 0x11);
    EXPECT_EQ(b.destination, 255);
    EXPECT_EQ(b.priority, 3);
    EXPECT_EQ(b.timestamp(), 0xABCDEFu);
    // 43 fixed bytes plus one 4-byte station.
    EXPECT_EQ(b.length(), 47u);
}

TEST(N2KMsg, PositionRapidUpdate)
{
    DisplayGuard guard;
    // Latitude and longitude in units of 1e-7 degree: 51.5° and -0.1275°.
    N2KMsg msg = message(129025, Payload().i32(515000000).i32(-1275000).bytes);
    ASSERT_EQ(msg.fieldCount(), 2u);
    EXPECT_EQ(msg.fieldAt(0)->name(), "Latitude");
    EXPECT_EQ(msg.fieldAt(1)->name(), "Longitude");
    // Without user units a position is shown in radians.
    EXPECT_EQ(msg.fieldAt(0)->valueText(kCatalogueUnits), "0.8988446");
    EXPECT_EQ(msg.fieldAt(0)->unitText(kCatalogueUnits), "Radian");
    EXPECT_EQ(msg.fieldCell(0, "Units"), "Radian");

    struct Case {
        uint8_t form;
        const char* latitude;
        const char* longitude;
        const char* unit;
    };
    // Deg Min: 0.1275° × 60 = 7.65'. DMS: 0.65' × 60 = 39". A negative longitude is shown with W.
    const Case cases[] = {
        {0, "51.5000000\xB0", "-0.1275000\xB0", "Degree"},
        {1, "51\xB0 30.000000' N", "00\xB0 07.650000' W", "Deg Min"},
        {2, "51\xB0 30' 00.000000\" N", "00\xB0 07' 39.000000\" W", "DMS"},
    };
    for (const auto& c : cases) {
        guard.positionForm(c.form);
        EXPECT_EQ(msg.fieldAt(0)->valueText(unitPreferences()), c.latitude) << int(c.form);
        EXPECT_EQ(msg.fieldAt(1)->valueText(unitPreferences()), c.longitude) << int(c.form);
        EXPECT_EQ(msg.fieldAt(0)->unitText(unitPreferences()), c.unit) << int(c.form);
    }
}

TEST(N2KMsg, VesselHeading)
{
    DisplayGuard guard;
    // SID, heading 1.5708 rad, deviation -0.0050, variation not available,
    // reference Magnetic with reserved bits 000101.
    N2KMsg msg = message(127250, Payload().u8(0x2A).u16(15708).i16(-50).i16(0x7FFF).u8(0x15).bytes);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"SID", "42"},
        {"Heading", "1.5708"},
        {"Deviation", "-0.0050"},
        {"Variation", "Data not available"},
        {"Reference", "1 (Magnetic)"},
        {"Reserved", "000101"},
    };
    ASSERT_EQ(msg.fieldCount(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // The Fld column counts from 1.
        EXPECT_EQ(msg.fieldCell(i, "Fld"), std::to_string(i + 1));
        EXPECT_EQ(msg.fieldCell(i, "Name"), expected[i].first);
        EXPECT_EQ(msg.fieldCell(i, "Value"), expected[i].second) << expected[i].first;
    }
    EXPECT_EQ(msg.fieldCell(1, "Units"), "Radian");
    EXPECT_EQ(msg.fieldAt(1)->rawValueText(), "15708");
    // Variation 0x7FFF is the not-available value, so its raw text is "Invalid value" as well.
    EXPECT_EQ(msg.fieldAt(3)->rawValueText(), "Invalid value");

    // Preference slot 6 picks the angle unit: 0 gives degrees (1.5708 rad shows as 90.000), and 1
    // keeps radians.
    guard.set(6, 0);
    EXPECT_EQ(msg.fieldAt(1)->valueText(unitPreferences()), "90.000");
    EXPECT_EQ(msg.fieldAt(1)->unitText(unitPreferences()), "Degree");
    guard.set(6, 1);
    EXPECT_EQ(msg.fieldAt(1)->valueText(unitPreferences()), "1.5708");
    EXPECT_EQ(msg.fieldAt(1)->unitText(unitPreferences()), "Radian");
    // Reference is 127250's type key field; Heading is not one.
    EXPECT_TRUE(msg.fieldAt(4)->isTypeField());
    EXPECT_FALSE(msg.fieldAt(1)->isTypeField());
}

TEST(N2KMsg, WindData)
{
    DisplayGuard guard;
    // SID, 5.14 m/s, 0.7854 rad, apparent, reserved ones.
    N2KMsg msg = message(130306, Payload().u8(0x10).u16(514).u16(7854).u8(0xFA).u8(0xFF).u8(0xFF).bytes);
    ASSERT_EQ(msg.fieldCount(), 5u);
    EXPECT_EQ(fieldText(msg, "Wind Speed"), "5.14");
    EXPECT_EQ(fieldText(msg, "Wind Angle"), "0.7854");
    EXPECT_EQ(fieldText(msg, "Reference"), "2 (Apparent)");
    EXPECT_EQ(fieldText(msg, "Reserved"), std::string(21, '1'));

    const struct {
        uint8_t code;
        const char* value;
        const char* unit;
    } speeds[] = {{0, "9.99", "Knots"}, {1, "11.50", "mph"}, {2, "18.50", "km/h"}};
    for (const auto& s : speeds) {
        // Slot 2 picks the speed unit: 5.14 m/s is 9.99 knots, 11.50 mph or 18.50 km/h.
        guard.set(2, s.code);
        EXPECT_EQ(msg.fieldAt(1)->valueText(unitPreferences()), s.value) << int(s.code);
        EXPECT_EQ(msg.fieldAt(1)->unitText(unitPreferences()), s.unit) << int(s.code);
    }
    guard.set(6, 0);
    EXPECT_EQ(fieldText(msg, "Wind Angle", true), "45.000");
    // The key is p, the PGN, i and the instance in three decimal digits, then source and
    // destination in hex. 130306 has no instance byte, so the instance is 000.
    EXPECT_EQ(msg.key(), "p130306_i000_s01_dFF");
}

TEST(N2KMsg, GnssPositionAsAFastPacket)
{
    DisplayGuard guard;
    // Form 1 is degrees and decimal minutes, used for the user-unit positions at the end.
    guard.positionForm(1);
    const VelmBuf frame = carrierD0(129029, gnssPosition(1, 1), 0x11, 3, 1000);
    N2KMsg msg = n2kMsgOfCarrier(*frame.record());
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"SID", "7"},
        {"Date", "01/01/2024"},
        {"Time", "12:30:15.500"},
        {"Latitude", "0.8988446411"},
        {"Longitude", ""},
        {"Altitude", "12.500000"},
        {"GNSS type", "0 (GPS)"},
        {"Method", "2 (DGNSS fix)"},
        {"Integrity", "1 (Safe)"},
        {"Reserved", "111111"},
        {"Number of SVs", "9"},
        {"HDOP", "0.85"},
        {"PDOP", "1.50"},
        {"Geoidal Separation", "47.10"},
        {"Reference Stations", "1"},
        {"Reference Station Type", "Data not available"},
        {"Reference Station ID", "100"},
        {"Age of DGNSS Corrections", "00:00:02.500"},
    };
    ASSERT_EQ(msg.fieldCount(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(msg.fieldAt(i)->name(), expected[i].first);
        // Longitude has no catalogue expectation, and an empty expected text skips the value
        // check.
        if (!expected[i].second.empty()) {
            EXPECT_EQ(msg.fieldAt(i)->valueText(kCatalogueUnits), expected[i].second) << expected[i].first;
        }
        // position() is the list index plus one.
        EXPECT_EQ(msg.fieldAt(i)->position(), i + 1);
    }
    EXPECT_EQ(msg.fieldAt(3)->valueText(unitPreferences()), "51\xB0 30.000000' N");
    // -1.25° is 01° 15' W in the degrees-and-minutes form.
    EXPECT_EQ(msg.fieldAt(4)->valueText(unitPreferences()), "01\xB0 15.000000' W");
    EXPECT_EQ(msg.fieldAt(5)->unitText(kCatalogueUnits), "Metre");
}

// The same message as it travels on the bus: fast-packet CAN frames in KTF
// 0x95 messages, reassembled by the pool into the 0xD0 message decoded here.
TEST(N2KMsg, GnssPositionFromFastPacketFrames)
{
    const std::vector<uint8_t> payload = gnssPosition(1, 1);
    const uint32_t pgn = 129029;
    const uint8_t source = 0x11, sequence = 3;
    FastPacketPool pool(100000, 16);
    std::shared_ptr<Ktf::KtfMessage> done;
    size_t at = 0;
    // One CAN frame per index. The first frame holds the sequence byte, the total length and 6
    // payload bytes; each later frame holds 7; the last is padded with 0xFF. 47 bytes take 7
    // frames (6 + 6×7 = 48).
    for (uint8_t index = 0; at < payload.size(); ++index) {
        // Sequence number in the top 3 bits, frame index in the low 5.
        std::vector<uint8_t> can{static_cast<uint8_t>(sequence << 5 | index)};
        if (index == 0)
            can.push_back(static_cast<uint8_t>(payload.size()));
        while (can.size() < 8)
            can.push_back(at < payload.size() ? payload[at++] : 0xFF);
        // 14 counts the bytes after it: six header bytes and the 8 CAN bytes. The last header byte
        // holds PGN bits 16–17 and priority 3 in bits 2–4.
        std::vector<uint8_t> m{0x95, 14, static_cast<uint8_t>(index), 0, source,
                               static_cast<uint8_t>(pgn), static_cast<uint8_t>(pgn >> 8),
                               static_cast<uint8_t>(((pgn >> 16) & 3) | 3 << 2)};
        m.insert(m.end(), can.begin(), can.end());
        const VelmBuf frame = frameOf(m);
        Ktf::KtfMessage message(*frame.record());
        // Each frame's time is 10 later than the previous frame's.
        pool.addFrame(message.toKtf95Frame(), nullptr, 10u * index);
        // done is overwritten on every pass, so after the loop it holds whatever the final frame
        // completed.
        done = pool.takeCompleted();
    }
    ASSERT_TRUE(done);
    N2KMsg msg = n2kMsgOfCarrier(done->frame());
    EXPECT_EQ(msg.pgn(), pgn);
    EXPECT_EQ(msg.source, source);
    EXPECT_EQ(msg.priority, 3);
    ASSERT_EQ(msg.length(), payload.size());
    ASSERT_EQ(msg.fieldCount(), 18u);
    EXPECT_EQ(msg.fieldAt(1)->valueText(kCatalogueUnits), "01/01/2024");
    EXPECT_EQ(msg.fieldAt(10)->valueText(kCatalogueUnits), "9");
    EXPECT_EQ(msg.fieldAt(17)->valueText(kCatalogueUnits), "00:00:02.500");
    EXPECT_EQ(msg.key(), "p129029_i000_s11_dFF");
}

TEST(N2KMsg, RepeatedSetFollowsItsCountField)
{
    struct Case {
        uint8_t declared;
        int present;
        size_t fields;
    };
    // 15 fixed fields come before the set, and each repetition adds 3: two sets give 21. A count
    // of 3 with data for only two also gives 21. A count of 0 or 255 lists just the set's first
    // field, giving 16.
    const Case cases[] = {
        {2, 2, 21},  // both sets
        {3, 2, 21},  // the data runs out before the third set
        {0, 1, 16},  // count 0: the set's first field ends the list
        {255, 1, 16},
    };
    for (const auto& c : cases) {
        N2KMsg msg = message(129029, gnssPosition(c.declared, c.present));
        ASSERT_EQ(msg.fieldCount(), c.fields) << int(c.declared);
        EXPECT_EQ(msg.fieldAt(15)->name(), "Reference Station Type");
    }
    N2KMsg two = message(129029, gnssPosition(2, 2));
    // fieldAt does not decode.
    EXPECT_EQ(two.fieldAt(0), nullptr);
    ASSERT_EQ(two.fieldCount(), 21u);
    EXPECT_EQ(two.fieldAt(19)->name(), "Reference Station ID");
    EXPECT_EQ(two.fieldAt(19)->valueText(kCatalogueUnits), "101");
    EXPECT_EQ(two.fieldAt(19)->position(), 20u);
    // The fixed part ends at byte 43, bit 344. The station ID follows the 4-bit type at bit 348,
    // and the second station is 32 bits later, at 380.
    EXPECT_EQ(two.fieldAt(19)->bitOffset(), 348u + 32u);
}

TEST(N2KMsg, ProductInformationStrings)
{
    Payload p;
    // 2 + 2 + 4×32 + 1 + 1 = 134 bytes, with each string padded to 32 bytes with 0xFF.
    p.u16(2100).u16(1234)
        .text("VLM-100", 32, 0xFF)
        .text("1.2.3", 32, 0xFF)
        .text("Rev B", 32, 0xFF)
        .text("SN0042", 32, 0xFF)
        .u8(1)
        .u8(2);
    ASSERT_EQ(p.bytes.size(), 134u);
    const VelmBuf frame = carrierD0(126996, p.bytes, 0x05, 6, 0);
    N2KMsg msg = n2kMsgOfCarrier(*frame.record());
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"NMEA 2000 Version", "2.100"},
        {"Product Code", "1234"},
        {"Model ID", "VLM-100"},
        {"Software Version Code", "1.2.3"},
        {"Model Version", "Rev B"},
        {"Model Serial Code", "SN0042"},
        {"Certification Level", "1 (Level B)"},
        {"Load Equivalency", "2"},
    };
    ASSERT_EQ(msg.fieldCount(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(msg.fieldAt(i)->name(), expected[i].first);
        EXPECT_EQ(msg.fieldAt(i)->valueText(kCatalogueUnits), expected[i].second) << expected[i].first;
    }
    EXPECT_EQ(msg.fieldAt(2)->rawValueText(), "ch8n - add renderer");
    EXPECT_EQ(msg.fieldAt(2)->byteLength(), 32u);

    // Cut inside the second string: the text present is shown, nothing past it is read.
    std::vector<uint8_t> cut(p.bytes.begin(), p.bytes.begin() + 40);
    N2KMsg shortMsg = message(126996, cut);
    ASSERT_EQ(shortMsg.fieldCount(), 4u);
    EXPECT_EQ(shortMsg.fieldAt(2)->valueText(kCatalogueUnits), "VLM-100");
    EXPECT_EQ(shortMsg.fieldAt(3)->valueText(kCatalogueUnits), "1.2.");
}

// The bus pads strings with NUL bytes: a value text ends at the first one, so
// that no NUL reaches the views or a text file written from them.
TEST(N2KMsg, StringTextsEndAtTheirNulPadding)
{
    const std::string nul(1, '\0');
    Payload product;
    product.u16(2100).u16(1234)
        .text("GPS17x-NMEA2000", 32, 0x00)
        .text("AB" + nul + "CD", 32, 0x20)
        .text("", 32, 0x00)
        .text("SN0042", 32, 0xFF)
        .u8(1)
        .u8(2);
    N2KMsg productMsg = message(126996, product.bytes);
    // Fields 0 and 4 of 129044 are four-byte texts, and "W84" stops at its NUL.
    N2KMsg datum = message(129044, {'W', '8', '4', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'W', '8', '4', 0});
    // Variable-length strings whose length byte counts the padding.
    N2KMsg configuration =
        message(126998, Payload().lau("Mast" + nul + nul).lau(nul + "x").lau("Velmora").bytes);
    struct Case {
        const char* what;
        N2KMsg* msg;
        size_t field;
        std::string text;
    };
    const Case cases[] = {
        {"model id padded with NUL bytes", &productMsg, 2, "GPS17x-NMEA2000"},
        {"a NUL inside the text, blanks after", &productMsg, 3, "AB"},
        {"nothing but NUL bytes", &productMsg, 4, ""},
        {"padding of 0xFF bytes", &productMsg, 5, "SN0042"},
        {"fixed four-character datum", &datum, 4, "W84"},
        {"variable string with NUL padding", &configuration, 0, "Mast"},
        {"variable string starting with NUL", &configuration, 1, ""},
        {"variable string without NUL", &configuration, 2, "Velmora"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GT(c.msg->fieldCount(), c.field);
        EXPECT_EQ(c.msg->fieldAt(c.field)->valueText(kCatalogueUnits), c.text);
        // The same texts under default UnitPreferences, so the cut at NUL holds on both unit
        // paths.
        EXPECT_EQ(c.msg->fieldAt(c.field)->valueText(UnitPreferences{}), c.text);
    }
}

TEST(N2KMsg, VariableLengthStrings)
{
    N2KMsg msg = message(126998, Payload().lau("ABC").lau("").lau("Velmora").bytes);
    ASSERT_EQ(msg.fieldCount(), 3u);
    EXPECT_EQ(msg.fieldAt(0)->valueText(kCatalogueUnits), "ABC");
    EXPECT_EQ(msg.fieldAt(1)->valueText(kCatalogueUnits), "");
    EXPECT_EQ(msg.fieldAt(2)->valueText(kCatalogueUnits), "Velmora");
    // Each lau string puts two bytes before its text: "ABC" takes 5 and "" takes 2, so the third
    // string starts at byte 7.
    EXPECT_EQ(msg.fieldAt(2)->bitOffset(), 7u * 8);
    // A variable-length field reports 65535 as its bit length.
    EXPECT_EQ(msg.fieldAt(0)->bitLength(), 65535u);
    EXPECT_EQ(msg.fieldAt(0)->rawValueText(), "ch8or16 - add renderer");
    // A string of fixed length keeps its own 32 bits, not the variable length of its type.
    N2KMsg datum = message(129044, {'W', '8', '4', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'W', '8', '4', 0});
    ASSERT_GE(datum.fieldCount(), 5u);
    EXPECT_EQ(datum.fieldAt(0)->name(), "Local Datum");
    EXPECT_EQ(datum.fieldAt(0)->bitLength(), 32u);
    EXPECT_EQ(datum.fieldAt(4)->bitLength(), 32u);

    // A length byte of 255 lists the string and ends the list.
    N2KMsg unknown = message(126998, {0xFF, 0x01, 0x41, 0x42});
    EXPECT_EQ(unknown.fieldCount(), 1u);

    // A length byte larger than the data.
    N2KMsg longer = message(126998, {0x09, 0x01, 0x41, 0x42});
    ASSERT_EQ(longer.fieldCount(), 1u);
    // The length byte asks for 9 bytes of a 4-byte payload, and the value text reports the two
    // sizes instead of reading past the data.
    EXPECT_EQ(longer.fieldAt(0)->valueText(kCatalogueUnits), "Buffer size gievn is too small [Size=4, Expected 9]");
}

TEST(N2KMsg, GroupFunctionParameterLength)
{
    // Request for PGN 127250, interval and offset not available, no parameters.
    Payload head;
    // Function code, the 3-byte PGN, the 4-byte interval and the 2-byte offset make 10 bytes; the
    // parameter count follows at byte 10.
    head.u8(0).le(127250, 3).u32(0xFFFFFFFF).u16(0xFFFF);
    Payload none = head;
    none.u8(0).u8(0xFF); // padding after the count
    N2KMsg noPairs = message(126208, none.bytes);
    // Five fixed fields plus the set's first field, listed even when the count is 0.
    ASSERT_EQ(noPairs.fieldCount(), 6u);
    EXPECT_EQ(noPairs.fieldAt(5)->name(), "Field number of first requested parameter");

    // One pair: field 4 with a two-byte value. The value does not move the
    // walk; the group-function view sizes it.
    Payload one = head;
    one.u8(1).u8(4).u16(0x1234);
    N2KMsg onePair = message(126208, one.bytes);
    ASSERT_EQ(onePair.fieldCount(), 7u);
    EXPECT_EQ(onePair.fieldAt(5)->valueText(kCatalogueUnits), "4");
    // Count at byte 10, field number at byte 11, so the value starts at byte 12, which is bit 96.
    EXPECT_EQ(onePair.fieldAt(6)->bitOffset(), 96u);
    // The value is shown as its bytes in order: 0x1234 stored little-endian reads 34 12.
    EXPECT_EQ(onePair.fieldAt(6)->valueText(kCatalogueUnits), "34 12");
}

TEST(N2KMsg, PgnListRepeatsUntilTheDataEnds)
{
    Payload p;
    p.u8(0);
    for (uint32_t pgn : {126992u, 127250u, 129025u, 130306u})
        p.le(pgn, 3);
    // One leading byte and four 3-byte PGNs.
    ASSERT_EQ(p.bytes.size(), 13u);
    N2KMsg msg = message(126464, p.bytes);
    // The first field plus one field per listed PGN, each named like field 1.
    ASSERT_EQ(msg.fieldCount(), 5u);
    EXPECT_EQ(positions(msg), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    for (uint64_t i = 1; i < 5; ++i)
        EXPECT_EQ(msg.fieldAt(i)->name(), msg.fieldAt(1)->name());
    EXPECT_EQ(msg.fieldAt(4)->valueText(kCatalogueUnits), "130306");
}

TEST(N2KMsg, ProprietaryDataRunsToTheEnd)
{
    // Manufacturer 2000 (not in the registry), reserved 11, industry 4 (marine).
    N2KMsg msg = message(126720, {0xD0, 0x9F, 0x11, 0x22, 0x33});
    ASSERT_EQ(msg.fieldCount(), 4u);
    EXPECT_EQ(msg.fieldAt(0)->valueText(kCatalogueUnits), "Undefined Manufacturer (2000)");
    EXPECT_EQ(msg.fieldAt(3)->valueText(kCatalogueUnits), "11 22 33");

    const uint16_t known = 135;
    // 0x9887 keeps 135 in its low 11 bits; the name text comes from manufacturerName.
    N2KMsg named = message(61184, {static_cast<uint8_t>(known), 0x98, 1, 2, 3, 4, 5, 6});
    ASSERT_EQ(named.fieldCount(), 4u);
    EXPECT_EQ(named.fieldAt(0)->valueText(kCatalogueUnits), std::string(manufacturerName(known)) + " (135)");
}

TEST(N2KMsg, UnknownPgnHasNoFields)
{
    N2KMsg msg = message(130600, {1, 2, 3});
    EXPECT_EQ(msg.fieldCount(), 0u);
    EXPECT_FALSE(msg.pgnInfo().isKnown());
    EXPECT_EQ(msg.pgnName(), "Unknown PGN (130600)");
    // With no fields, every row is out of range, row 0 included.
    EXPECT_EQ(msg.fieldCell(0, "Value"), "Row Out Of Range");
}

TEST(N2KMsg, FieldCells)
{
    N2KMsg global = message(127250, {0, 0, 0, 0, 0, 0, 0, 0xFC}, 7, 255, 2);
    EXPECT_EQ(global.pgnName(), "Vessel Heading");
    const uint64_t n = global.fieldCount();
    // Rows run from 0 to n - 1, so row n is out of range.
    EXPECT_EQ(global.fieldCell(n, "Value"), "Row Out Of Range");
    // Column names must match exactly, so lowercase "value" is unknown.
    EXPECT_EQ(global.fieldCell(0, "value"), "Column Out Of Range");
    // With the unit moved into the value text, the Units cell is empty and the value carries the
    // plural unit name.
    global.fieldAt(1)->setUnitsInValue(true);
    EXPECT_EQ(global.fieldCell(1, "Units"), "");
    EXPECT_EQ(global.fieldCell(1, "Value"), "0.0000 Radians");
}

TEST(N2KMsg, KeyUsesTheInstanceByte)
{
    // 127488 keeps its instance in byte 0, here 1, so the key shows i001; source and destination
    // appear in hex.
    N2KMsg engine = message(127488, {1, 0, 0, 0, 0, 0, 0, 0}, 0x23, 255);
    EXPECT_EQ(engine.key(), "p127488_i001_s23_dFF");
    // The instance byte lies beyond a short payload.
    N2KMsg tank = message(127506, {9}, 0x0A, 0x31);
    // A missing instance byte is keyed as 000.
    EXPECT_EQ(tank.key(), "p127506_i000_s0A_d31");
}

TEST(N2KMsg, KtfFormReadsBack)
{
    N2KMsg msg = message(127250, {0xFF, 0xC2, 0x11, 0xFF, 0x7F, 0xFF, 0x7F, 0xFD}, 0x04, 0x22, 2);
    // The timestamp is set through the N2KMsg_s base member so that the round trip can carry it.
    msg.N2KMsg_s::timestamp = 4321;
    auto buffer = msg.toVelmBuf();
    ASSERT_TRUE(buffer);
    // 8 data bytes make a 17-byte 0x92 frame; byte 1, 0x0F = 15, counts the bytes after the first
    // two.
    ASSERT_EQ(buffer->length(), 17u);
    EXPECT_EQ(buffer->data()[0], 0x92);
    EXPECT_EQ(buffer->data()[1], 0x0F);
    EXPECT_EQ(validateKtfFrame(*buffer->record()), 0);

    N2KMsg back = n2kMsgOfCarrier(*buffer->record());
    EXPECT_EQ(back.pgn(), 127250u);
    EXPECT_EQ(back.source, 0x04);
    EXPECT_EQ(back.destination, 0x22);
    EXPECT_EQ(back.priority, 2);
    EXPECT_EQ(back.timestamp(), 4321u);
    ASSERT_EQ(back.length(), 8u);
    EXPECT_TRUE(std::equal(back.data(), back.data() + 8, msg.data()));

    // 224 bytes, the largest payload these tests carry, become a 233-byte frame, 9 bytes more than
    // the data.
    std::vector<uint8_t> full(224, 0x5A);
    const VelmBuf frame = carrierD0(130816, full, 9, 7, 0);
    N2KMsg largest = n2kMsgOfCarrier(*frame.record());
    auto large = largest.toVelmBuf();
    ASSERT_EQ(large->length(), 233u);
    N2KMsg largeBack = n2kMsgOfCarrier(*large->record());
    EXPECT_EQ(largeBack.length(), 224u);
    EXPECT_EQ(largeBack.pgn(), 130816u);
}

TEST(N2KMsg, CopiesAndAssignDecodeTheirOwnFields)
{
    auto original = std::make_unique<N2KMsg>(message(130312, {1, 2, 3, 0x93, 0x72, 0xFF, 0xFF, 0xFF}));
    ASSERT_EQ(original->fieldCount(), 6u);
    EXPECT_TRUE(original->fieldAt(1)->isInstanceField());
    EXPECT_TRUE(original->fieldAt(2)->isTypeField());
    N2KMsg copy(*original);
    // Deleting the original shows that the copy's fields read the copy's own data.
    original.reset();
    ASSERT_EQ(copy.fieldCount(), 6u);
    EXPECT_EQ(copy.fieldAt(3)->valueText(kCatalogueUnits), "293.31");
    // Each field points back to the message that holds it.
    EXPECT_EQ(copy.fieldAt(3)->message(), &copy);

    // After assign, the key fields are those of the new PGN.
    N2KMsg heading = message(127250, {0, 0, 0, 0, 0, 0, 0, 0});
    // 127250 has its type key field at 4 and no key field at 1 or 2, unlike 130312.
    copy.assign(heading);
    ASSERT_EQ(copy.fieldCount(), 6u);
    EXPECT_EQ(copy.pgn(), 127250u);
    EXPECT_FALSE(copy.fieldAt(1)->isInstanceField());
    EXPECT_FALSE(copy.fieldAt(2)->isTypeField());
    EXPECT_TRUE(copy.fieldAt(4)->isTypeField());

    // A shorter message assigned over a longer one leaves no old bytes behind.
    N2KMsg shortOne = message(127250, {0x2A, 0x10});
    N2KMsg target = message(127250, {1, 2, 3, 4, 5, 6, 7, 8});
    target.assign(shortOne);
    EXPECT_EQ(target.length(), 2u);
    // The byte after the new 2-byte data reads 0, not the old 3.
    EXPECT_EQ(target.data()[2], 0);
    ASSERT_EQ(target.fieldCount(), 2u);
    // Heading needs bytes 1–2; with only 0x10 present it reads as not available.
    EXPECT_EQ(target.fieldAt(1)->valueText(kCatalogueUnits), "Data not available");

    N2KMsg moved(std::move(target));
    EXPECT_EQ(moved.fieldCount(), 2u);
    // After the move, the fields point at the new object.
    EXPECT_EQ(moved.fieldAt(0)->message(), &moved);
}

// Every catalogue PGN with arbitrary payloads of every length: every text of
// every field is answered from the bytes present (run under the sanitizers).
TEST(N2KMsg, AssignKeepsTheFieldListOnlyWhereTheDataCannotChangeIt)
{
    // Same PGN, same length, other data: a list that the data shapes (a count
    // field, string lengths) follows the new data, as a fresh decode does.
    struct Case {
        uint32_t pgn;
        std::vector<uint8_t> first;
        std::vector<uint8_t> second;
        size_t fields; // of the second
    };
    // Count 2→0 shrinks the list to 16 and 0→2 grows it to 21. Strings of other lengths still give
    // 3 fields, a 255 length byte cuts the list to 1, and the fixed layout of 127250 keeps 6.
    const Case cases[] = {
        {129029, gnssPosition(2, 2), gnssPosition(0, 2), 16},
        {129029, gnssPosition(0, 2), gnssPosition(2, 2), 21},
        {126998, Payload().lau("ABC").lau("").lau("Velmora").bytes, Payload().lau("ABCDEFG").lau("").lau("Vel").bytes, 3},
        {126998, Payload().lau("ABC").lau("").lau("Velmora").bytes, {0xFF, 1, 'A', 'B', 'C', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1},
        {127250, {1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pgn);
        ASSERT_EQ(c.first.size(), c.second.size());
        N2KMsg reused = message(c.pgn, c.first);
        ASSERT_GT(reused.fieldCount(), 0u);
        // Sets a flag that the reassigned fields must not keep.
        reused.fieldAt(0)->setUnitsInValue(true);
        reused.assign(message(c.pgn, c.second));
        N2KMsg fresh = message(c.pgn, c.second);
        ASSERT_EQ(reused.fieldCount(), c.fields);
        ASSERT_EQ(fresh.fieldCount(), c.fields);
        for (uint64_t i = 0; i < c.fields; ++i) {
            const N2KFieldInfo& got = *reused.fieldAt(i);
            const N2KFieldInfo& want = *fresh.fieldAt(i);
            EXPECT_EQ(got.message(), &reused);
            EXPECT_EQ(got.name(), want.name());
            EXPECT_EQ(got.position(), want.position());
            EXPECT_EQ(got.bitOffset(), want.bitOffset());
            // assign clears units-in-value along with the old list.
            EXPECT_FALSE(got.unitsInValue());
            EXPECT_EQ(got.valueText(kCatalogueUnits), want.valueText(kCatalogueUnits));
        }
    }
    // The strings of the second message, where the first had others.
    N2KMsg strings = message(126998, Payload().lau("ABC").lau("").lau("Velmora").bytes);
    ASSERT_EQ(strings.fieldCount(), 3u);
    strings.assign(message(126998, Payload().lau("ABCDEFG").lau("").lau("Vel").bytes));
    ASSERT_EQ(strings.fieldCount(), 3u);
    EXPECT_EQ(strings.fieldAt(0)->valueText(kCatalogueUnits), "ABCDEFG");
    EXPECT_EQ(strings.fieldAt(2)->valueText(kCatalogueUnits), "Vel");
}

TEST(N2KMsg, ArbitraryPayloadsStayInsideTheData)
{
    // A fixed seed makes every run use the same payloads.
    std::mt19937 random(2026);
    for (size_t record = 0; record < libN2KPgnTableSize; ++record) {
        const uint32_t pgn = libN2KPgnTable[record].pgn;
        for (int round = 0; round < 6; ++round) {
            // Round 0 uses the full 224 bytes and the other rounds random lengths from 0 to 224;
            // round 1 fills the bytes with 0xFF and the rest use random bytes.
            const size_t length = round == 0 ? 224 : random() % 225;
            std::vector<uint8_t> data(length);
            for (auto& b : data)
                b = round == 1 ? 0xFF : static_cast<uint8_t>(random());
            N2KMsg msg = message(pgn, data);
            const uint64_t n = msg.fieldCount();
            for (uint64_t i = 0; i < n; ++i) {
                N2KFieldInfo* field = msg.fieldAt(i);
                // Every listed field starts inside the payload, so an empty payload must list no
                // field.
                ASSERT_LT(field->bitOffset(), length * 8) << pgn;
                EXPECT_NO_THROW({
                    (void)field->valueText(kCatalogueUnits);
                    (void)field->valueText(unitPreferences());
                    (void)field->rawValueText();
                    (void)field->unitText(unitPreferences());
                    (void)msg.fieldCell(i, "Units");
                }) << pgn << " field " << i;
            }
            (void)msg.key();
        }
    }
}

TEST(N2KMsg, FieldCountBoundHoldsWhateverTheData)
{
    // Fixed field lists are bounded by their definition; a repeated set, or
    // the PGN list's repeated PGN, lets the data add fields.
    const struct {
        uint32_t pgn;
        uint64_t bound;
    } cases[] = {
        {127250, 6},
        {130306, 5},
        {129025, 2},
        {130600, 0}, // unknown
        {129029, N2KMsg::kNoFieldBound},
        {126464, N2KMsg::kNoFieldBound},
    };
    // kNoFieldBound marks the PGNs whose data can add fields; the unknown 130600 has bound 0.
    for (const auto& c : cases)
        EXPECT_EQ(N2KMsg::fieldCountBound(c.pgn), c.bound) << c.pgn;

    // No payload gives a catalogue PGN more fields than its bound.
    std::mt19937 random(7);
    // 223 zero bytes, 223 bytes of 0xFF, 223 random bytes and 9 random bytes.
    std::vector<std::vector<uint8_t>> payloads{std::vector<uint8_t>(223, 0x00), std::vector<uint8_t>(223, 0xFF),
                                               std::vector<uint8_t>(223), std::vector<uint8_t>(9)};
    for (uint8_t& b : payloads[2])
        b = static_cast<uint8_t>(random());
    for (uint8_t& b : payloads[3])
        b = static_cast<uint8_t>(random());
    for (size_t p = 0; p < libN2KPgnTableSize; ++p) {
        const uint32_t pgn = libN2KPgnTable[p].pgn;
        const uint64_t bound = N2KMsg::fieldCountBound(pgn);
        for (const std::vector<uint8_t>& payload : payloads) {
            N2KMsg msg = message(pgn, payload);
            // Checked for every catalogue PGN against each payload.
            ASSERT_LE(msg.fieldCount(), bound) << "PGN " << pgn << ", " << payload.size() << " bytes";
        }
    }
}
