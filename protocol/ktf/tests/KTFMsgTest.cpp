/*
 * Checks KTFMsg, which decodes one frame against the KTF message library into a header, a library
 * entry and a list of KtfField entries, each pointing back to its message. The helpers response,
 * jxcResponse and jxcCommand build frames in the two JXC header layouts, while plain KTF frames
 * are written as raw hex. valueOf and nameOf read a field or return a marker when the index is
 * past the end. The tests cover the text of every field data type, counted groups with their
 * repetition and position, and payloads cut at every length. They also cover how the header
 * decides id, title and device text, how the payload is bounded, copying and assignment, and the
 * field text helpers.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol/ktf/KTFMsg.h"
#include "tests/support/Hex.h"
#include "tests/support/LogWriter.h"

using namespace Velmora;
using TestSupport::hex;

namespace {

using Bytes = std::vector<uint8_t>;

// The timestamp defaults to 0; only tests that check it pass one.
VelmBuf bufOf(const Bytes& bytes, uint32_t timestamp = 0)
{
    VelmBuf b(bytes.data(), bytes.size(), bytes.size());
    b.setTimestamp(timestamp);
    return b;
}

// [command, 12 + payload, message id, part, model u16, serial u32, error u32, payload]
Bytes response(uint8_t command, uint8_t messageId, const Bytes& payload, uint8_t part = 1, uint16_t model = 6,
               uint32_t serial = 123456, uint32_t error = 0)
{
    // The length byte is 12 plus the payload size, counting from the message id byte to the end.
    // Model, serial and error follow little-endian. A payload over 243 bytes would wrap the length
    // byte.
    Bytes b = {command, static_cast<uint8_t>(12 + payload.size()), messageId, part,
               static_cast<uint8_t>(model), static_cast<uint8_t>(model >> 8)};
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(serial >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(error >> (8 * i)));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes jxcResponse(uint16_t id, const char* payloadHex, uint8_t part = 1, uint16_t model = 6)
{
    // The id's high byte becomes the command and its low byte the message id, so 0xA010 gives A0
    // and 10.
    return response(static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), hex(payloadHex), part, model);
}

// [command, 1 + payload, message id, payload]
Bytes jxcCommand(uint16_t id, const char* payloadHex)
{
    // The length byte is 1 plus the payload size, covering the message id and the payload that
    // follow it.
    const Bytes payload = hex(payloadHex);
    return Velmora::Test::concat(
        {{static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(1 + payload.size()), static_cast<uint8_t>(id)}, payload});
}

std::string valueOf(const KTFMsg& m, uint64_t i)
{
    // Returns a marker instead of dereferencing null, so an index past the end fails as a wrong
    // value rather than a crash.
    const KtfField* f = m.field(i);
    return f ? f->valueText() : "<no field>";
}

std::string nameOf(const KTFMsg& m, uint64_t i)
{
    const KtfField* f = m.field(i);
    return f ? f->name() : "<no field>";
}

// 22 bytes holding ten fields, shared by the hardware-information tests and several data-type
// cases.
const char* const kHardwareInfoPayload = "7B 00 C8 AF 00 80 39 08 7F AF 00 40 03 02 CD 5F 01 00 03 00 01 00";

TEST(KTFMsg, HardwareInfoResponseDecodesEveryField)
{
    // The timestamp 0x1234 given to bufOf must come back unchanged through the message.
    const KTFMsg m(bufOf(jxcResponse(0xA010, kHardwareInfoPayload), 0x1234));
    EXPECT_TRUE(m.isResponse());
    EXPECT_EQ(m.id(), 0xA010u);
    EXPECT_EQ(m.payloadLength(), 22);
    EXPECT_EQ(m.name(), "ddHardwareInfo");
    EXPECT_EQ(m.longName(), "Hardware information");
    // The title joins JXC, '<' for a response ('>' marks a command, as in later cases), the id in
    // hex, ':' and the part.
    EXPECT_EQ(m.title(), "JXC<A010:1");
    EXPECT_EQ(m.deviceText(), "Bus Gateway Serial, Serial ID 123456");
    EXPECT_EQ(m.errorCode(), 0u);
    EXPECT_EQ(m.timestamp(), 0x1234u);

    struct Row {
        const char* name;
        const char* value;
    } rows[] = {
        {"Bootloader version", "v1.23"},
        {"Bootloader date", "15/03/2023"},
        {"Bootloader time", "12:00:00"},
        {"Application version", "v2.105"},
        {"Application date", "01/01/2023"},
        {"Application time", "06:00:00"},
        {"Hardware version", "v5.15"},
        {"Total operating time", "90061 seconds (1 day, 1 hour, 1 minute) "},
        {"Model sub ID", "USB (3)"},
        {"Operating mode", "Transfer Normal (1)"},
    };
    // With no groups, each field's position equals its index and its repetition stays 0, while
    // numberText counts from 1.
    ASSERT_EQ(m.fieldCount(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const KtfField* f = m.field(i);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->message, &m);
        EXPECT_EQ(f->numberText(), std::to_string(i + 1));
        EXPECT_EQ(f->name(), rows[i].name);
        EXPECT_EQ(f->valueText(), rows[i].value) << rows[i].name;
        EXPECT_EQ(f->repetition, 0u);
        EXPECT_EQ(f->position, i);
    }
    // Index 10 is one past the ten fields.
    EXPECT_EQ(m.field(10), nullptr);
}

TEST(KTFMsg, HardwareVersionOfAGatewayOutsideTheConverterFamiliesIsAProductAndBuildNumber)
{
    // Family 6 (model 30) and a model not in the table read the version as
    // product and build; families 1 and 2 (models 2 and 6) as a version.
    struct Case {
        uint16_t model;
        const char* text;
    } cases[] = {{30, "P02 B03 (0x0203)"}, {0xFFFF, "P02 B03 (0x0203)"}, {2, "v5.15"}, {6, "v5.15"}};
    for (const Case& c : cases) {
        const KTFMsg m(bufOf(jxcResponse(0xA010, kHardwareInfoPayload, 1, c.model)));
        EXPECT_EQ(valueOf(m, 6), c.text) << c.model;
        // Only field 7 of that message: the bootloader version keeps its form.
        EXPECT_EQ(valueOf(m, 0), "v1.23");
    }
}

// Payloads that serve several cases below.
const char* const kStartupStatus = "06 00 09 03 00 11 22 33 44 55 66 77 88 99 AA BB 00 00 00 80 03 00 07 00";
const char* const kAnalogueSample = "01 39 30 00 00 00 00 00 00 D4 FE 60 E3 16 00 40 E2 01 00";
const char* const kSystemStatus = "3C 00 00 00 2D 10 00 FF FB FF FF 20 BC BE 00 C6 11 00 00";
const char* const kCanConfig = "01 F0 E0 D0 C0 B0 A0 00 80 81 90 D0 03 00 EF CD AB 00";
const char* const kSampleRequest = "02 FB 10 27 00 00 64 00 00 00 00 10 00 00 10";
const char* const kTimeProfile = "05 00 DC 05 00 00 FA 00 0A 00 00 00";

// One or more cases for every field data type of the library.
TEST(KTFMsg, EveryFieldDataTypeHasItsValueText)
{
    // Each case gives the data type the field's definition must carry, a frame, a field index, and
    // the expected name and text. Numbers read little-endian: 39 30 is 12345, D4 FE as a signed
    // 16-bit value is -300, and 00 FF FF FF FF FF FF FF unsigned is 2^64 - 256. A boolean byte of
    // 2 shows as "(2)". A transmit rate of 0 reads as disabled and 0xFFFF as not available. An
    // unknown model shows dashes with its number, and a data array shorter than its size byte
    // announces shows as empty text.
    struct Case {
        int type;
        Bytes frame;
        uint64_t field;
        const char* name;
        const char* value;
    } cases[] = {
        {0, jxcResponse(0xA041, "01 05", 6), 0, "Certification level", "1"},
        {0, jxcResponse(0xA041, "01 05", 6), 1, "Load equivalency", "5"},
        {1, jxcResponse(0xA062, kSampleRequest), 1, "Gain step", "-5"},
        {2, jxcResponse(0xA041, "35 08 39 30"), 1, "Product code", "12345"},
        {3, jxcResponse(0xA0F3, kAnalogueSample), 2, "Raw sample", "-300"},
        {4, jxcResponse(0xA017, "01 00 96 00 00"), 1, "Baud rate", "38400"},
        {5, jxcResponse(0xA0F1, "CB FB FF FF 2A 00 6D 61 69 6E 2E 63"), 0, "Error code", "-1077"},
        {6, jxcResponse(0xA203, "07 00 00 FF FF FF FF FF FF FF"), 1, "Value", "18446744073709551360"},
        {7, jxcResponse(0xA204, "07 00 FB FF FF FF FF FF FF FF"), 1, "Value", "-5"},
        {8, jxcResponse(0xA046, "12 F1 01 00 01 02"), 1, "Enabled", "True"},
        {8, jxcResponse(0xA046, "12 F1 01 00 00 02"), 1, "Enabled", "False"},
        {8, jxcResponse(0xA046, "12 F1 01 00 02 02"), 1, "Enabled", "(2)"},
        {9, jxcResponse(0xA200, "42 6F 6F 74 20 4F 4B"), 0, "Text", "Boot OK"},
        {9, jxcResponse(0xA0F1, "CB FB FF FF 2A 00 6D 61 69 6E 2E 63"), 2, "Module", "main.c"},
        {10, jxcResponse(0xA041, "47 61 74 65 77 61 79 20 58", 2), 0, "Model ID", "Gateway X"},
        {11, jxcResponse(0xA043, "07 01 48 65 6C 6D 21"), 0, "Installation description 1", "Helm!"},
        {11, jxcResponse(0xA043, "08 01 48 65 6C 6D 21"), 0, "Installation description 1", ""},
        {12, jxcResponse(0xA01A, "34 12 03 AA BB CC"), 2, "Value", "AA BB CC"},
        {12, jxcResponse(0xA01A, "01 00 06 61 62 63 64 65 66"), 2, "Value", "\"abcdef\" (61 62 63 64 65 66)"},
        {12, jxcResponse(0xA01A, "34 12 05 AA BB"), 2, "Value", ""},
        {13, jxcResponse(0xA04A, "03"), 0, "Lists", "11 (b)"},
        {14, jxcResponse(0xA04D, "10 00 20 00 03 00 04 00 05 01"), 4, "Options", "100000101 (b)"},
        {15, jxcResponse(0xA0F0, kStartupStatus), 4,
         "Reset cause", "10000000000000000000000000000000 (b)"},
        {16, jxcResponse(0xA01A, "34 12 03 AA BB CC"), 0, "Key", "0x1234"},
        {17, jxcResponse(0xA042, kCanConfig), 4, "Controller status",
         "0x00ABCDEF"},
        {18, jxcResponse(0xA042, kCanConfig), 3, "CAN bit rate",
         "250000 / 0x0003D090"},
        {19, jxcResponse(0xA010, kHardwareInfoPayload), 0, "Bootloader version", "v1.23"},
        {20, jxcResponse(0xA041, "35 08 39 30"), 0, "NMEA 2000 database version", "v2.101"},
        {21, jxcResponse(0xA010, kHardwareInfoPayload), 4, "Application date", "01/01/2023"},
        {22, jxcResponse(0xA010, kHardwareInfoPayload), 5, "Application time", "06:00:00"},
        {23, jxcResponse(0xA047, "12 F1 01 00 01 00 00"), 2, "Transmit rate", "Disabled (0)"},
        {23, jxcResponse(0xA047, "12 F1 01 00 01 E8 03"), 2, "Transmit rate", "1000 milliseconds"},
        {23, jxcResponse(0xA047, "12 F1 01 00 01 FF FF"), 2, "Transmit rate", "Data not available"},
        {24, jxcResponse(0xA220, kTimeProfile), 2, "Period", "250 milliseconds"},
        {25, jxcResponse(0xA015, "3B 00 00 00"), 0, "Total operating time", "59 seconds (0 minutes) "},
        {25, jxcResponse(0xA015, "3C 00 00 00"), 0, "Total operating time", "60 seconds (1 minute) "},
        {25, jxcResponse(0xA015, "10 0E 00 00"), 0, "Total operating time", "3600 seconds (1 hour, 0 minutes) "},
        {25, jxcResponse(0xA015, "80 51 01 00"), 0, "Total operating time",
         "86400 seconds (1 day, 0 hours, 0 minutes) "},
        {25, jxcResponse(0xA015, "98 BF 02 00"), 0, "Total operating time",
         "180120 seconds (2 days, 2 hours, 2 minutes) "},
        {26, jxcResponse(0xA049, "01 12 F1 01 00 FF FF 00 00"), 2, "Transmit rate", "Non-periodic (65535)"},
        {26, jxcResponse(0xA049, "01 12 F1 01 00 00 00 00 00"), 2, "Transmit rate", "Disabled (0)"},
        {27, jxcResponse(0xA015, "CD 5F 01 00 88 13 00 00 02 00 00 00"), 1, "Time since power-up",
         "5000 milliseconds"},
        {28, jxcResponse(0xA220, kTimeProfile), 1, "Elapsed time", "1500 microseconds"},
        {29, jxcResponse(0xA0F3, kAnalogueSample), 1, "Sample time",
         "1234500 picoseconds"},
        {30, jxcResponse(0xA0F0, kStartupStatus), 0,
         "Model ID", "Bus Gateway Serial (6)"},
        {30, jxcResponse(0xA0F0, "34 12"), 0, "Model ID", "-------- (4660)"},
        {31, jxcResponse(0xA010, kHardwareInfoPayload), 8, "Model sub ID", "USB (3)"},
        {32, jxcResponse(0xA011, "05 00", 1, 30), 0, "Operating mode", "Transfer CAN Packet (5)"},
        {32, jxcResponse(0xA011, "15 00", 1, 12), 0, "Operating mode", "Combine 1 (21)"},
        {32, jxcResponse(0xA011, "01 00", 1, 69), 0, "Operating mode", "Invalid Model ID (1)"},
        {32, jxcResponse(0xA011, "50 C3", 1, 36), 0, "Operating mode", "User 1 (50000)"},
        {33, jxcResponse(0xA016, "20 00 C2 01 00 00 1B 2C 3D 4E 5F 60 71"), 0, "Hardware protocol",
         "CAN, NMEA 2000 (32)"},
        {34, jxcResponse(0xA040, "01 05 F8 01"), 1, "PGN", "129029 (0x1F805)"},
        {34, jxcResponse(0xA040, "01 00 EA 00"), 1, "PGN", "059904 (0x0EA00)"},
        {35, jxcResponse(0xA046, "12 F1 01 00 01 02"), 0, "PGN", "127250 (0x1F112)"},
        {36, jxcResponse(0xA042, kCanConfig), 0, "CAN NAME",
         "0xA0B0C0D0E0F001 (No breakdown)"},
        {36, jxcResponse(0xA042, "01 F0 E0 D0 C0 B0 A0 C0 80 81 90 D0 03 00 EF CD AB 00"), 0, "CAN NAME",
         "0xC0A0B0C0D0E0F001 (No breakdown)"},
        {37, jxcResponse(0xA062, kSampleRequest), 4, "Structure variant",
         "4096 (0x00001000)"},
        {38, jxcResponse(0xA0F2, kSystemStatus), 2, "Free RAM",
         "0x00001000"},
        {39, jxcResponse(0xA0F0, kStartupStatus), 2,
         "Codec", "VMQ Codec 3/KTF (3)"},
        {40, jxcResponse(0xA0F0, kStartupStatus), 1,
         "Microcontroller", "STM32F107 (9)"},
        {41, jxcResponse(0xA0F0, kStartupStatus), 3,
         "Unique device ID", "00112233445566778899AABB"},
        {41, jxcResponse(0xA0F0, "06 00 09 03 00 11 22 33 44 55 66 77 88 99 AA"), 3, "Unique device ID",
         "Data not available"},
        {42, jxcResponse(0xA062, kSampleRequest), 5, "CRC size", "16"},
        {43, jxcResponse(0xA046, "12 F1 01 00 01 00"), 2, "PGN mask", "Match 1 PGN from any SA (0)"},
        {43, jxcResponse(0xA046, "12 F1 01 00 01 03"), 2, "PGN mask", "Match 65536 PGNs from any SA (3)"},
        {43, jxcResponse(0xA046, "12 F1 01 00 01 07"), 2, "PGN mask", ""},
        {44, jxcResponse(0xA0F0, kStartupStatus), 5,
         "Start-up step", "3 of 7"},
        {45, jxcResponse(0xA016, "20 00 C2 01 00 00 1B 2C 3D 4E 5F 60 71"), 2, "MAC address",
         "00:1B:2C:3D:4E:5F:60:71"},
        {45, jxcResponse(0xA016, "20 00 C2 01 00 00 1B 2C 3D 4E 5F 60 F1"), 2, "MAC address",
         "00:1B:2C:3D:4E:5F:60:F1"},
        {46, jxcResponse(0xA0F3, kAnalogueSample), 4, "Structure data",
         "123456"},
        {47, jxcResponse(0xA018, "01 02 03"), 0, "Echo data", "01 02 03"},
        {47, jxcResponse(0xA018, "48 65 6C 6F"), 0, "Echo data", "48 65 6C 6F"},
        {47, jxcResponse(0xA018, "48 65 6C 6C 6F 20 77 6F 72 6C 64"), 0, "Echo data",
         "\"Hello world\" (48 65 6C 6C 6F 20 77 6F 72 6C 64)"},
        {48, jxcResponse(0xA060, "01 E0 43 41 FF 20 A1 07 00"), 1, "Range minimum", "-12.500000"},
        {48, jxcResponse(0xA060, "01 E0 43 41 FF 20 A1 07 00"), 2, "Range maximum", "0.500000"},
        {49, jxcResponse(0xA061, "03 A0 0F 00 00"), 1, "Feed current", "0.004000"},
        {50, jxcResponse(0xA0F2, kSystemStatus), 5,
         "Relative humidity", "45.50"},
        {51, jxcResponse(0xA0F2, kSystemStatus), 3,
         "Board temperature", "-10.25"},
        {52, jxcResponse(0xA0F3, kAnalogueSample), 3,
         "Calibration coefficient", "1.500000"},
        {53, jxcResponse(0xA017, "02"), 1, "Baud rate", "Null / non-present field"},
        // the reserved patterns of a one-byte number
        {0, jxcResponse(0xA041, "FF FE", 6), 0, "Certification level", "Data not available"},
        {0, jxcResponse(0xA041, "FF FE", 6), 1, "Load equivalency", "Out of range"},
        {0, jxcResponse(0xA041, "FD 00", 6), 0, "Certification level", "RESERVED"},
    };
    // Data arrays are quoted only when printable and long enough: four printable bytes stay hex
    // while six and eleven are quoted. The last three rows show a one-byte number reading 0xFF as
    // not available, 0xFE as out of range and 0xFD as reserved. Operating-mode text depends on the
    // model in the header: value 1 reads as Transfer Normal for model 6 but as an invalid model
    // for 69.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ": " << c.name << " " << c.value);
        const KTFMsg m(bufOf(c.frame));
        const KtfField* f = m.field(c.field);
        ASSERT_NE(f, nullptr);
        ASSERT_NE(f->definition, nullptr);
        // Checking the data type ties each row to the type it is listed under, so a row cannot
        // pass by decoding through another type.
        EXPECT_EQ(f->definition->dataType, static_cast<uint32_t>(c.type));
        EXPECT_EQ(f->name(), c.name);
        EXPECT_EQ(f->valueText(), c.value);
    }
}

TEST(KTFMsg, GroupCountRepeatsItsFieldsWithRepetitionsAndPositions)
{
    // Three ports of two fields each.
    const KTFMsg m(bufOf(jxcResponse(0xA012, "03 01 80 25 00 00 02 00 4B 00 00 03 00 C2 01 00")));
    // The count byte 03 at offset 0 sits outside the group, with repetition and position 0. Each
    // group is a 1-byte port and a 4-byte baud rate, so the groups start at 1, 6 and 11.
    // Repetition is the 1-based group number and position the 1-based index within the group.
    struct Row {
        uint32_t offset, repetition, position;
        const char* name;
        const char* value;
    } rows[] = {
        {0, 0, 0, "Number of ports", "3"},
        {1, 1, 1, "Port number", "1"},
        {2, 1, 2, "Baud rate", "9600"},
        {6, 2, 1, "Port number", "2"},
        {7, 2, 2, "Baud rate", "19200"},
        {11, 3, 1, "Port number", "3"},
        {12, 3, 2, "Baud rate", "115200"},
    };
    ASSERT_EQ(m.fieldCount(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const KtfField* f = m.field(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(f->number, i + 1);
        EXPECT_EQ(f->payloadOffset, rows[i].offset);
        EXPECT_EQ(f->repetition, rows[i].repetition);
        EXPECT_EQ(f->position, rows[i].position);
        EXPECT_EQ(f->name(), rows[i].name);
        EXPECT_EQ(f->valueText(), rows[i].value);
    }
}

TEST(KTFMsg, AGroupCountOfZeroSkipsTheGroupAndTheNextFieldReadsAfterTheCount)
{
    // With a count of 0 no group fields are listed, leaving two fields, and the field after the
    // group reads the byte right after the count.
    const KTFMsg m(bufOf(jxcResponse(0xA048, "00 01")));
    ASSERT_EQ(m.fieldCount(), 2u);
    EXPECT_EQ(nameOf(m, 0), "Number of entries");
    EXPECT_EQ(valueOf(m, 0), "0");
    EXPECT_EQ(nameOf(m, 1), "Last part");
    EXPECT_EQ(m.field(1)->payloadOffset, 1u);
    EXPECT_EQ(valueOf(m, 1), "True");
    // Outside a group the position counts on from 0 after the group ends.
    const KTFMsg one(bufOf(jxcResponse(0xA048, "01 12 F1 01 00 01 00")));
    ASSERT_EQ(one.fieldCount(), 4u);
    EXPECT_EQ(one.field(3)->repetition, 0u);
    EXPECT_EQ(one.field(3)->position, 0u);
    EXPECT_EQ(nameOf(one, 3), "Last part");
    EXPECT_EQ(valueOf(one, 3), "False");
}

TEST(KTFMsg, APayloadThatEndsInsideAGroupEndsWithTheFirstUnreadField)
{
    // The count says 2 but only one group's 5 bytes follow it. After the first group, the list
    // ends with a field named after the first one unread, with data type 53, size 0 and offset 6,
    // the end of the payload.
    const KTFMsg m(bufOf(jxcResponse(0xA012, "02 01 80 25 00 00")));
    ASSERT_EQ(m.fieldCount(), 4u);
    EXPECT_EQ(nameOf(m, 3), "Port number");
    EXPECT_EQ(valueOf(m, 3), "Null / non-present field");
    EXPECT_EQ(m.field(3)->payloadOffset, 6u);
    EXPECT_EQ(m.field(3)->definition->dataType, 53u);
    EXPECT_EQ(m.field(3)->definition->size, 0);
}

// Every cut of the hardware information payload: the fields that started keep
// their place, the one cut short reads as not available, and a field that
// never started ends the list as the truncation field.
TEST(KTFMsg, HardwareInfoCutAtEveryLength)
{
    const Bytes full = hex(kHardwareInfoPayload);
    const char* const names[] = {"Bootloader version", "Bootloader date", "Bootloader time",
                                 "Application version", "Application date", "Application time",
                                 "Hardware version", "Total operating time", "Model sub ID", "Operating mode"};
    const char* const values[] = {"v1.23", "15/03/2023", "12:00:00", "v2.105", "01/01/2023", "06:00:00", "v5.15",
                                  "90061 seconds (1 day, 1 hour, 1 minute) ", "USB (3)", "Transfer Normal (1)"};
    // Start offset of each field, ending with the payload size 22, so field i ends at offsets[i +
    // 1].
    const unsigned offsets[] = {0, 2, 4, 6, 8, 10, 12, 14, 18, 20, 22};
    // cut length -> fields listed
    const unsigned counts[] = {0, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 9, 9, 10, 10, 10, 10};
    // Each field is judged by where the cut falls. At or before its start it is the truncation
    // field, inside it it reads as not available, and at or after its end it keeps its value. For
    // cut 3: field 0 (bytes 0 to 2) is whole, field 1 (2 to 4) is cut short, and field 2 at 4 is
    // the truncation field, so three fields are listed.
    for (size_t cut = 0; cut <= full.size(); ++cut) {
        SCOPED_TRACE(cut);
        const Bytes payload(full.begin(), full.begin() + cut);
        // Built from raw bytes with command 0xA0 and message id 0x10, the same header
        // jxcResponse(0xA010, ...) gives.
        const KTFMsg m(bufOf(response(0xA0, 0x10, payload)));
        ASSERT_EQ(m.payloadLength(), cut);
        ASSERT_EQ(m.fieldCount(), counts[cut]);
        for (unsigned i = 0; i < counts[cut]; ++i) {
            EXPECT_EQ(nameOf(m, i), names[i]);
            const std::string v = valueOf(m, i);
            if (offsets[i] >= cut)
                EXPECT_EQ(v, "Null / non-present field") << names[i];
            else if (offsets[i + 1] > cut)
                EXPECT_EQ(v, "Data not available") << names[i];
            else
                EXPECT_EQ(v, values[i]) << names[i];
        }
    }
}

// Each visible entry with a payload laid out from its own definitions (groups
// twice, arrays of five bytes), then cut at every length. Run under the
// sanitizers this shows that no read goes past the bytes present.
TEST(KTFMsg, EveryVisibleEntryDecodesEveryCutOfAWellFormedPayload)
{
    for (size_t e = 0; e < libKtfMsgTableSize; ++e) {
        const LibKtfMsg_s& entry = libKtfMsgTable[e];
        // Only visible entries other than the Last kind are laid out and checked.
        if (!entry.visible || entry.kind == KtfMsgKind::Last)
            continue;
        SCOPED_TRACE(entry.symbol);
        Bytes payload;
        for (uint32_t i = 0; i < entry.fieldCount; ++i) {
            const LibKtfField_s& d = entry.fields[i];
            // A definition with repeatCount is a group count. The byte 2 goes down, then two
            // copies of the bytes of the repeatCount definitions that follow, and i jumps over
            // those definitions. Every filler byte is 0x05.
            if (d.repeatCount > 0) {
                payload.push_back(2);
                for (int rep = 0; rep < 2; ++rep)
                    for (int32_t g = 1; g <= d.repeatCount; ++g)
                        payload.insert(payload.end(), entry.fields[i + g].size, 0x05);
                i += static_cast<uint32_t>(d.repeatCount);
            } else if (d.dataType == 12) {
                payload.insert(payload.end(), 5, 0x05); // the size the byte before gives
            } else {
                payload.insert(payload.end(), d.size, 0x05);
            }
        }
        // Commands get the three-byte JXC command header and responses the 14-byte header with the
        // entry's part, so each frame carries the keys of its own entry.
        const bool command = entry.kind == KtfMsgKind::Command;
        for (size_t cut = 0; cut <= payload.size(); ++cut) {
            SCOPED_TRACE(cut);
            Bytes frame;
            if (command) {
                frame = {static_cast<uint8_t>(entry.command), static_cast<uint8_t>(1 + cut),
                         static_cast<uint8_t>(entry.messageIdByte)};
                frame.insert(frame.end(), payload.begin(), payload.begin() + cut);
            } else {
                frame = response(static_cast<uint8_t>(entry.command), static_cast<uint8_t>(entry.messageIdByte),
                                 Bytes(payload.begin(), payload.begin() + cut), static_cast<uint8_t>(entry.part));
            }
            const KTFMsg m(bufOf(frame));
            // Every cut, including an empty payload, must still resolve to the same entry, so the
            // lookup depends on the header alone.
            ASSERT_EQ(m.libraryEntry(), &entry);
            ASSERT_EQ(m.payloadLength(), cut);
            const uint64_t n = m.fieldCount();
            if (cut == 0) {
                EXPECT_EQ(n, 0u);
                continue;
            }
            ASSERT_GE(n, 1u);
            for (uint64_t i = 0; i < n; ++i) {
                const KtfField* f = m.field(i);
                // Fields are numbered from 1 and each must have a name, whatever the cut.
                EXPECT_EQ(f->number, i + 1);
                EXPECT_FALSE(f->name().empty());
                const std::string v = f->valueText();
                if (f->definition->dataType == 53) {
                    // Only the last field stands for what the payload lacks.
                    EXPECT_EQ(i, n - 1);
                    EXPECT_GE(f->payloadOffset, cut);
                    EXPECT_EQ(v, "Null / non-present field");
                } else {
                    // Every other field must start inside the bytes present.
                    EXPECT_LT(f->payloadOffset, cut);
                }
            }
        }
    }
}

TEST(KTFMsg, HeaderKindsDecideIdTitleAndDevice)
{
    // A frame counts as a response only with a whole header whose length byte matches. So the
    // 13-byte frame keys on its command alone and takes 0xFF as the id's low byte, as does an
    // empty frame. Titles take the JXC form when a library entry is found, "KTF 0x..." for a plain
    // KTF entry, and "0x....::part" otherwise. Commands show their device as the application, and
    // frames without a response header show an unassigned device with serial 0.
    struct Case {
        Bytes frame;
        uint32_t id;
        const char* title;
        const char* name;
        const char* device;
        uint8_t payloadLength;
        uint64_t fields;
    } cases[] = {
        // a read command without payload
        {jxcCommand(0xA110, ""), 0xA110, "JXC>A110:1", "ddHardwareInfoPG", "Application", 0, 0},
        // a set command
        {jxcCommand(0xA111, "05 00"), 0xA111, "JXC>A111:1", "ddOperatingModePG", "Application", 2, 1},
        // 13 bytes are not a response: the command alone keys it
        {hex("A0 0B 10 01 06 00 40 E2 01 00 00 00 00"), 0xA0FF, "0xA0FF::1", "KTF/JXC Unknown",
         "Unassigned, Serial ID 0", 11, 0},
        // a plain KTF message with an entry
        {hex("FF 02 01 02"), 0xFFFF, "KTF 0xFFFF", "ddLastEnum", "Unknown Model ID", 2, 1},
        // a file-transfer block is keyed by the byte after its length; internal
        {hex("C1 03 00 07 08"), 0xC100, "0xC100::1", "KTF/JXC Unknown", "Unassigned, Serial ID 0", 3, 0},
        // an internal response: no entry
        {response(0xA9, 0x00, Bytes(13, 0)), 0xA900, "0xA900::1", "KTF/JXC Unknown",
         "Bus Gateway Serial, Serial ID 123456", 13, 0},
        // a response of no library entry
        {response(0xA0, 0x33, hex("01 02 03"), 2), 0xA033, "0xA033::2", "KTF/JXC Unknown",
         "Bus Gateway Serial, Serial ID 123456", 3, 0},
        // an empty frame
        {Bytes{}, 0x00FF, "0x00FF::1", "KTF/JXC Unknown", "Unassigned, Serial ID 0", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const KTFMsg m(bufOf(c.frame));
        EXPECT_EQ(m.id(), c.id);
        EXPECT_EQ(m.title(), c.title);
        EXPECT_EQ(m.name(), c.name);
        EXPECT_EQ(m.deviceText(), c.device);
        EXPECT_EQ(m.payloadLength(), c.payloadLength);
        EXPECT_EQ(m.fieldCount(), c.fields);
    }
    // A response id absent from the library gets the not-found long name, a null entry and no
    // fields, even though its payload holds a byte.
    const KTFMsg unknown(bufOf(response(0xA0, 0x33, hex("01"))));
    EXPECT_EQ(unknown.longName(), "Not found in KTF Message Library");
    EXPECT_EQ(unknown.libraryEntry(), nullptr);
    EXPECT_EQ(unknown.field(0), nullptr);
}

TEST(KTFMsg, PayloadNeverReachesPastTheFrame)
{
    // A response whose length byte wraps below the header.
    Bytes wrapped = response(0xA0, 0x10, Bytes(6, 0x11));
    // Length byte 5 is below the 12 it must cover, so it cannot give a payload size. The payload
    // is instead the 6 bytes that the 20-byte frame holds past its 14-byte header.
    wrapped[1] = 5;
    const KTFMsg w(bufOf(wrapped));
    EXPECT_TRUE(w.isResponse());
    EXPECT_EQ(w.payloadLength(), 6);
    // A plain message announcing more than it holds.
    const KTFMsg p(bufOf(hex("30 10 01 02")));
    // 0x10 announces 16 bytes but only 2 follow, so the payload keeps to those 2 and payloadByte
    // returns 255 for an index past them.
    EXPECT_EQ(p.payloadLength(), 2);
    EXPECT_EQ(p.payloadByte(0), 0x01);
    EXPECT_EQ(p.payloadByte(1), 0x02);
    EXPECT_EQ(p.payloadByte(2), 255);
    const VelmBuf copy = p.payload();
    ASSERT_EQ(copy.length(), 2u);
    EXPECT_EQ(copy.data()[1], 0x02);
    // A response longer than its length byte says keeps to the length byte.
    Bytes longer = response(0xA0, 0x11, hex("01 00"));
    // Length byte 14 is 12 plus 2, so the trailing 0x99 stays outside the payload.
    longer.push_back(0x99);
    EXPECT_EQ(KTFMsg(bufOf(longer)).payloadLength(), 2);
}

TEST(KTFMsg, ErrorCodeIsTheResponsesOnly)
{
    // The error word 0xFFFFFBCB reads back whole and is -1077 as a signed 32-bit value. A command,
    // which has no error word, reports 0.
    const KTFMsg r(bufOf(response(0xA0, 0x11, hex("01 00"), 1, 6, 1, 0xFFFFFBCB)));
    EXPECT_EQ(r.errorCode(), 0xFFFFFBCBu);
    EXPECT_EQ(static_cast<int32_t>(r.errorCode()), -1077);
    EXPECT_EQ(KTFMsg(bufOf(jxcCommand(0xA111, "01 00"))).errorCode(), 0u);
}

TEST(KTFMsg, ACopyDecodesItsOwnFields)
{
    // The original is destroyed before the copy is read, so a field still pointing at it would be
    // caught; each copy's fields must point to the copy.
    auto original = std::make_unique<KTFMsg>(bufOf(jxcResponse(0xA010, kHardwareInfoPayload)));
    ASSERT_EQ(original->fieldCount(), 10u);
    const KTFMsg copy(*original);
    original.reset();
    ASSERT_EQ(copy.fieldCount(), 10u);
    EXPECT_EQ(copy.field(0)->message, &copy);
    EXPECT_EQ(valueOf(copy, 9), "Transfer Normal (1)");

    KTFMsg assigned(bufOf(hex("FF 00")));
    EXPECT_EQ(assigned.fieldCount(), 0u);
    // Assigning over a message with no fields must rebuild its field list, pointing at the message
    // assigned to.
    assigned = copy;
    ASSERT_EQ(assigned.fieldCount(), 10u);
    EXPECT_EQ(assigned.field(3)->message, &assigned);
}

TEST(KtfField, DataArraysAreShownInChunks)
{
    // 400 printable bytes: a chunk of 332 and one of 68, each quoted.
    const Bytes bytes(400, 'A');
    const VelmBuf payload = bufOf(bytes);
    KtfField f;
    // With offset 0 the field reads all 400 bytes from the payload start, and two quoted chunks
    // are expected.
    const std::string text = f.dataArrayText(payload, 400);
    auto piece = [](size_t n) {
        std::string hexes;
        for (size_t i = 0; i < n; ++i)
            hexes += i ? " 41" : "41";
        return "\"" + std::string(n, 'A') + "\" (" + hexes + ")";
    };
    EXPECT_EQ(text, piece(332) + piece(68));
    EXPECT_EQ(f.dataArrayText(payload, 0), "");
    // A count past the payload stops at its end.
    f.payloadOffset = 397;
    // From offset 397 only 3 bytes remain, so a count of 10 gives three, and three printable bytes
    // stay plain hex.
    EXPECT_EQ(f.dataArrayText(payload, 10), "41 41 41");
    // Control bytes are not text.
    const VelmBuf mixed = bufOf(hex("41 42 09 43 44 45"));
    f.payloadOffset = 0;
    EXPECT_EQ(f.dataArrayText(mixed, 6), "41 42 09 43 44 45");
}

TEST(KtfField, NamesAndNumbers)
{
    // A field given only a number reads its name as "Message exhausted" and its value as empty
    // text.
    KtfField f;
    f.number = 12;
    EXPECT_EQ(f.numberText(), "12");
    EXPECT_EQ(f.name(), "Message exhausted");
    EXPECT_EQ(f.valueText(), "");
}

TEST(KTFMsg, HexTextOfABuffer)
{
    // Bytes come out as upper-case hex pairs separated by single spaces.
    EXPECT_EQ(velmBufHexText(bufOf(hex("01 AB 10"))), "01 AB 10");
}

} // namespace
