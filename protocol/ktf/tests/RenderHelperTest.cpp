#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/ktf/RenderHelper.h"

using namespace Velmora;

namespace {

std::vector<OperatingMode> modesOf(const OperatingModeList& list)
{
    std::vector<OperatingMode> modes;
    for (const auto& [mode, name] : list)
        modes.push_back(mode);
    return modes;
}

TEST(DeviceModelRef, ModelsOutsideTheTableTakeTheLastRow)
{
    for (uint16_t id : {uint16_t(70), uint16_t(71), uint16_t(0x1234), uint16_t(0xFFFF)}) {
        const DeviceModelRef model(id);
        EXPECT_EQ(model.rowIndex(), 70u) << id;
        EXPECT_FALSE(model.isKnown());
        EXPECT_EQ(model.name(), "--------");
        EXPECT_EQ(model.operatingModeFamily(), 0);
        EXPECT_TRUE(model.operatingModes().empty());
        EXPECT_EQ(model.modelId(), id);
    }
    EXPECT_EQ(deviceModelName(500), "--------");
}

TEST(DeviceModelRef, EveryRowUpTo69IsTheModelOfItsId)
{
    ASSERT_EQ(deviceModelTableSize, 71u);
    for (uint16_t id = 0; id < 70; ++id) {
        const DeviceModelRef model(id);
        EXPECT_EQ(model.rowIndex(), id);
        EXPECT_TRUE(model.isKnown());
        EXPECT_NE(model.name(), "--------");
        EXPECT_GE(model.operatingModeFamily(), 0);
        EXPECT_LE(model.operatingModeFamily(), 14);
    }
}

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

    const OperatingModeList list = DeviceModelRef(12).operatingModes();
    EXPECT_EQ(list.front().second, "Combine 1");
    EXPECT_EQ(list.back().second, "User 4");
}

TEST(DeviceModelRef, TheSerialPlaybackFamilyOffersBothCanPacketModes)
{
    const DeviceModelRef model(42);
    EXPECT_EQ(model.operatingModeFamily(), DeviceFamily::SerialPlaybackGateway);
    const OperatingModeList list = model.operatingModes();
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[3], (std::pair<OperatingMode, std::string>{5, "CAN Packet"}));
    EXPECT_EQ(list[4], (std::pair<OperatingMode, std::string>{6, "CAN Packet ASCII"}));
}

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

    OperatingModeList list;
    addOperatingMode(list, 24);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].first, 24);
    EXPECT_EQ(list[0].second, "NSI Mode");
}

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
    for (const Case& c : cases)
        EXPECT_EQ(operatingModeText(c.model, c.mode), c.text) << c.model << "/" << c.mode;
}

TEST(DeviceCodeNames, CodecProtocolAndMicrocontrollerTables)
{
    EXPECT_EQ(codecName(0), "No Codec");
    EXPECT_EQ(codecName(3), "VMQ Codec 3/KTF");
    EXPECT_EQ(codecName(4), "VMQ Codec 4/File");
    EXPECT_EQ(codecName(5), "Unknown Codec ID");

    EXPECT_EQ(hardwareProtocolName(0), "Serial, NMEA 0183");
    EXPECT_EQ(hardwareProtocolName(1), "Serial, KTF");
    EXPECT_EQ(hardwareProtocolName(2), "Unknown HP code");
    EXPECT_EQ(hardwareProtocolName(32), "CAN, NMEA 2000");
    EXPECT_EQ(hardwareProtocolName(33), "CAN, J1939");
    EXPECT_EQ(hardwareProtocolName(64), "Ethernet, KTF");
    EXPECT_EQ(hardwareProtocolName(66), "Ethernet, OneNet");
    EXPECT_EQ(hardwareProtocolName(-1), "Unknown HP code");

    EXPECT_EQ(microcontrollerName(0), "PIC 18F1220");
    EXPECT_EQ(microcontrollerName(5), "Fuji 'F498");
    EXPECT_EQ(microcontrollerName(14), "ESP32_WROVER");
    EXPECT_EQ(microcontrollerName(15), "STM32F417_IGH");
    EXPECT_EQ(microcontrollerName(16), "Unknown Microcontroller Architecture ID");
}

TEST(DeviceCodeNames, ModelSubIdsByRange)
{
    struct Case {
        uint16_t id;
        const char* name;
    } cases[] = {
        {0, "RS232"}, {7, "RS422"}, {13, "WiFi"}, {14, "Unknown Model Sub ID (14)"},
        {31, "Unknown Model Sub ID (31)"}, {32, "5 Outputs"}, {41, "12 ISO Outs"},
        {42, "Unknown Model Sub ID (42)"}, {64, "Power & Drop"}, {67, "Pwr, Drop, PWM"},
        {68, "Unknown Model Sub ID (68)"}, {96, "150 kHz"}, {102, "000 kHz"},
        {103, "Unknown Model Sub ID (103)"}, {65535, "Unknown Model Sub ID (65535)"},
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
