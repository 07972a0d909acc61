/*
 * Checks the text lookups of the render helper against fixed codes: the model table behind
 * DeviceModelRef, the naming of operating modes, the per-model operating-mode text, and the tables
 * for codec, hardware protocol, microcontroller and model sub-ID codes. Each test includes codes
 * past the end of a table or inside its gaps, so any change to a fallback text fails. It also
 * streams the input code into the failure message. modesOf drops the names from a mode list so
 * that mode order can be compared as a plain vector.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/ktf/RenderHelper.h"

using namespace Velmora;

namespace {

// Keeps only the mode numbers, in list order, so a comparison also checks the order of the modes.
std::vector<OperatingMode> modesOf(const OperatingModeList& list)
{
    std::vector<OperatingMode> modes;
    for (const auto& [mode, name] : list)
        modes.push_back(mode);
    return modes;
}

// Every id from 70 up, including 0xFFFF, lands on row 70, which works as the placeholder row: it
// is not known, has the dashed name, family 0 and no modes. modelId still returns the id that was
// passed in.
TEST(DeviceModelRef, ModelsOutsideTheTableTakeTheLastRow)
{
    // The casts give the braced list the single element type uint16_t, which matches the loop
    // variable.
    for (uint16_t id : {uint16_t(70), uint16_t(71), uint16_t(0x1234), uint16_t(0xFFFF)}) {
        const DeviceModelRef model(id);
        EXPECT_EQ(model.rowIndex(), 70u) << id;
        EXPECT_FALSE(model.isKnown());
        EXPECT_EQ(model.name(), "--------");
        EXPECT_EQ(model.operatingModeFamily(), 0);
        EXPECT_TRUE(model.operatingModes().empty());
        EXPECT_EQ(model.modelId(), id);
    }
    // deviceModelName gives the same dashed text for an id past the table.
    EXPECT_EQ(deviceModelName(500), "--------");
}

TEST(DeviceModelRef, EveryRowUpTo69IsTheModelOfItsId)
{
    // 71 rows are rows 0 to 69 plus the placeholder row 70. If the table grows, this assert fails
    // before the loop bounds go stale.
    ASSERT_EQ(deviceModelTableSize, 71u);
    for (uint16_t id = 0; id < 70; ++id) {
        const DeviceModelRef model(id);
        EXPECT_EQ(model.rowIndex(), id);
        EXPECT_TRUE(model.isKnown());
        EXPECT_NE(model.name(), "--------");
        EXPECT_GE(model.operatingModeFamily(), 0);
        // The mode families in use run from 0 to 14.
        EXPECT_LE(model.operatingModeFamily(), 14);
    }
}

// Vector equality also checks order. List A, for example, starts 21, 22, 20 rather than ascending,
// so a list that was sorted would fail.
TEST(DeviceModelRef, ModesComeFromTheModelsListElseItsFamily)
{
    // One model of each list and family with modes.
    EXPECT_EQ(modesOf(DeviceModelRef(12).operatingModes()),
              (std::vector<OperatingMode>{21, 22, 20, 50000, 50001, 50002, 50003}));          // A
    EXPECT_EQ(modesOf(DeviceModelRef(13).operatingModes()),
              (std::vector<OperatingMode>{21, 22, 20, 50000, 50001, 50002, 50003, 50004}));   // B
    EXPECT_EQ(modesOf(DeviceModelRef(14).operatingModes()),
              (std::vector<OperatingMode>{16, 17, 18, 20, 21, 22, 50000, 50001}));            // C
    EXPECT_EQ(modesOf(DeviceModelRef(15).operatingModes()),
              (std::vector<OperatingMode>{21, 22, 20, 24, 50000, 50001, 50002, 50003}));      // D
    EXPECT_EQ(modesOf(DeviceModelRef(2).operatingModes()), (std::vector<OperatingMode>{4}));  // family 1
    EXPECT_EQ(modesOf(DeviceModelRef(6).operatingModes()), (std::vector<OperatingMode>{1, 2}));
    EXPECT_EQ(modesOf(DeviceModelRef(30).operatingModes()), (std::vector<OperatingMode>{1, 2, 4, 5}));
    EXPECT_EQ(modesOf(DeviceModelRef(36).operatingModes()),
              (std::vector<OperatingMode>{1, 2, 4, 50000, 50001, 50002, 50003, 50004}));
    EXPECT_TRUE(DeviceModelRef(46).operatingModes().empty()); // a display: no modes

    // Names stay paired with their modes: model 12's list runs from mode 21, "Combine 1", to
    // 50003, "User 4".
    const OperatingModeList list = DeviceModelRef(12).operatingModes();
    EXPECT_EQ(list.front().second, "Combine 1");
    EXPECT_EQ(list.back().second, "User 4");
}

TEST(DeviceModelRef, TheSerialPlaybackFamilyOffersBothCanPacketModes)
{
    // Model 42 is the one SerialPlaybackGateway model tested. Its five entries end with modes 5
    // and 6.
    const DeviceModelRef model(42);
    EXPECT_EQ(model.operatingModeFamily(), DeviceFamily::SerialPlaybackGateway);
    const OperatingModeList list = model.operatingModes();
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[3], (std::pair<OperatingMode, std::string>{5, "CAN Packet"}));
    EXPECT_EQ(list[4], (std::pair<OperatingMode, std::string>{6, "CAN Packet ASCII"}));
}

// Each gap checked here gets "Unknown": 3 between 2 and 4, 23 inside the 16 to 24 run, 50005 just
// past the user modes, and the negative -1.
TEST(OperatingModeName, NamesEveryListedModeAndUnknownForTheRest)
{
    struct Case {
        int mode;
        const char* name;
    } cases[] = {
        {0, "Undefined"}, {1, "Transfer rx normal"}, {2, "Transfer rx all"}, {3, "Unknown"}, {4, "Convert"},
        {5, "CAN Packet"}, {6, "CAN Packet ASCII"}, {16, "Buffer 1"}, {17, "Buffer 2"}, {18, "Buffer 3"},
        {19, "Autoswitch direct"}, {20, "Autoswitch"}, {21, "Combine 1"}, {22, "Combine 2"}, {23, "Unknown"},
        {24, "NSI Mode"}, {256, "Bootloader (no app)"}, {257, "Bootloader (valid app)"},
        {258, "Bootloader (base)"}, {259, "Bootloader (codec)"}, {512, "Normal"}, {50000, "User 1"},
        {50004, "User 5"}, {50005, "Unknown"}, {-1, "Unknown"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(operatingModeName(c.mode), c.name) << c.mode;

    // addOperatingMode appends the mode paired with the name that operatingModeName gives it.
    OperatingModeList list;
    addOperatingMode(list, 24);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].first, 24);
    EXPECT_EQ(list[0].second, "NSI Mode");
}

// The mode is signed 16-bit, so user mode 50000 arrives as 50000 - 65536 = -15536, and 50004
// arrives as -15532. Model 69 is a known table row, yet its text is "Invalid Model ID", the same
// as for 0xFFFF. Groups that don't know a mode prefix the group name. For multiplexers, -1 gives
// the first list name marked "(Not Defined!)".
TEST(OperatingModeText, EachModelGroupNamesModesItsOwnWay)
{
    struct Case {
        uint16_t model;
        int16_t mode;
        const char* text;
    } cases[] = {
        {69, 1, "Invalid Model ID"},
        {69, 0, "Invalid Model ID"},
        {0xFFFF, 1, "Invalid Model ID"},
        // the standard gateways
        {6, 1, "Transfer Normal"},
        {30, 2, "Transfer Rx All"},
        {2, 4, "Convert Normal"},
        {30, 5, "Transfer CAN Packet"},
        {42, 6, "Transfer CAN Packet ASCII"},
        {30, 3, "Unknown Operation mode"},
        // configurable gateways: the transfer modes as above, the user modes
        // of their list by name
        {36, 1, "Transfer Normal"},
        {37, 4, "Convert Normal"},
        {36, -15536, "User 1"}, // 50000 as a signed 16-bit mode
        {41, -15532, "User 5"},
        {36, 5, "Configurable Gateway Serial, Unknown Operation mode"},
        {36, 3, "Configurable Gateway Serial, Unknown Operation mode"},
        // the bootloader
        {1, 256, "Bootloader, no valid application"},
        {1, 259, "Bootloader, codec stage"},
        {1, 1, "Bootloader, Unknown Operation mode"},
        // multiplexers name the modes of their list
        {12, 21, "Combine 1"},
        {14, 16, "Buffer 1"},
        {12, -1, "Combine 1 (Not Defined!)"},
        {14, -1, "Buffer 1 (Not Defined!)"},
        {12, 16, "Multiplexer 4-Port, Unknown Operation mode"},
        // instruments and interfaces
        {46, 0, "Display - OpMode undefined"},
        {46, 512, "Normal"},
        {51, 7, "Depth Sensor, Unknown Operation mode"},
        // models of no group
        {0, 1, "Model ID not defined, cannot decode Op. Mode"},
        {68, 1, "Model ID not defined, cannot decode Op. Mode"},
    };
    // The failure message names both the model and the mode of the case.
    for (const Case& c : cases)
        EXPECT_EQ(operatingModeText(c.model, c.mode), c.text) << c.model << "/" << c.mode;
}

// Each table's last expected text is its fallback. The loops run one code past the last real
// entry, so the first unlisted code is checked, and a large code is checked after the loop.
TEST(DeviceCodeNames, CodecProtocolAndMicrocontrollerTables)
{
    const char* const codecs[] = {"No Codec", "Nibble Huffman", "File-8 Huffman", "VMQ Codec 3/KTF",
                                  "VMQ Codec 4/File", "Unknown Codec ID"};
    for (uint16_t id = 0; id < std::size(codecs); ++id)
        EXPECT_EQ(codecName(id), codecs[id]) << id;
    EXPECT_EQ(codecName(0xFFFF), "Unknown Codec ID");

    // Codes come in runs at 0–1, 32–33 and 64–66. The neighbours 2, 31, 34, 67 and -1 pin the
    // edges of each run.
    const std::pair<int, const char*> protocols[] = {
        {0, "Serial, NMEA 0183"}, {1, "Serial, KTF"},         {2, "Unknown HP code"},
        {31, "Unknown HP code"},  {32, "CAN, NMEA 2000"},     {33, "CAN, J1939"},
        {34, "Unknown HP code"},  {64, "Ethernet, KTF"},      {65, "Ethernet, NMEA 0183"},
        {66, "Ethernet, OneNet"}, {67, "Unknown HP code"},    {-1, "Unknown HP code"},
    };
    for (const auto& [code, name] : protocols)
        EXPECT_EQ(hardwareProtocolName(code), name) << code;

    const char* const controllers[] = {
        "PIC 18F1220",   "PIC 18F1320",   "PIC 18F2420",  "PIC 18F2580",
        "PIC 18F6680",   "Fuji 'F498",    "Ti 'C5502",    "ARM STR711",
        "ARM STR712",    "STM32F107",     "STM32F105",    "STM32F207_VET",
        "STM32F207_IGH", "STM32F205_IGH", "ESP32_WROVER", "STM32F417_IGH",
        "Unknown Microcontroller Architecture ID",
    };
    for (uint16_t id = 0; id < std::size(controllers); ++id)
        EXPECT_EQ(microcontrollerName(id), controllers[id]) << id;
    EXPECT_EQ(microcontrollerName(255), "Unknown Microcontroller Architecture ID");
}

// Sub-IDs come in runs starting at 0, 32, 64 and 96. The ids just past each run and just before
// the next one, such as 14 and 31 or 42 and 63, check that the gaps fall back to a text holding
// the decimal id.
TEST(DeviceCodeNames, ModelSubIdsByRange)
{
    struct Case {
        uint16_t id;
        const char* name;
    } cases[] = {
        {0, "RS232"},       {1, "RS485"},          {2, "NMEA 2000"},       {3, "USB"},
        {4, "Ethernet"},    {5, "Bluetooth"},      {6, "ZigBee"},          {7, "RS422"},
        {8, "Analogue"},    {9, "ISO-Drive"},      {10, "Chip Only"},      {11, "J-1939"},
        {12, "ModBus"},     {13, "WiFi"},          {14, "Unknown Model Sub ID (14)"},
        {31, "Unknown Model Sub ID (31)"},         {32, "5 Outputs"},      {33, "6 Outputs"},
        {34, "6 ISO Outs"}, {35, "XIU"},           {36, "ST1"},            {37, "ST2"},
        {38, "ST3"},        {39, "NH1"},           {40, "TY1"},            {41, "12 ISO Outs"},
        {42, "Unknown Model Sub ID (42)"},         {63, "Unknown Model Sub ID (63)"},
        {64, "Power & Drop"}, {65, "Drop Only"},   {66, "Power Only"},     {67, "Pwr, Drop, PWM"},
        {68, "Unknown Model Sub ID (68)"},         {95, "Unknown Model Sub ID (95)"},
        {96, "150 kHz"},    {97, "170 kHz"},       {98, "200 kHz"},        {99, "235 kHz"},
        {100, "189 kHz"},   {101, "217 kHz"},      {102, "000 kHz"},
        {103, "Unknown Model Sub ID (103)"},       {65535, "Unknown Model Sub ID (65535)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(modelSubIdName(c.id), c.name) << c.id;
    // Each unlisted id gets a text of its own.
    const std::string first = modelSubIdName(12345);
    const std::string second = modelSubIdName(17);
    EXPECT_EQ(first, "Unknown Model Sub ID (12345)");
    EXPECT_EQ(second, "Unknown Model Sub ID (17)");
}

} // namespace
