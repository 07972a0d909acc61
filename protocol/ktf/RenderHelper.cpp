/*
 * Turns device information codes from gateway responses into display text. The model table is
 * indexed by model id, and its last row stands for any model not in it. DeviceModelRef resolves an
 * id to a row, and the mode functions read that row's family and mode-list letter. operatingModes
 * builds a list from the letter if there is one, otherwise from the family. operatingModeText
 * chooses its wording by family and uses that list for multiplexers and configurable gateways.
 * Codecs, hardware protocols, microcontrollers and sub ids are mapped by switches or by arrays
 * indexed by code.
 */
#include "protocol/ktf/RenderHelper.h"

#include <iterator>

#include "platform/Format.h"

namespace Velmora {

namespace {

namespace F = DeviceFamily;

// Index of the last table row, the fallback for every id that does not match its own row; the
// static_assert below ties it to the table length.
constexpr size_t kUnknownModelRow = 70;
// Model ids above this one are refused by the operating-mode text.
constexpr uint16_t kLastModeTextModel = 68;

// Indexed by family number, 0 to 14; only the default branch of operatingModeText reads it, for
// families 4, 5 and 9 to 13.
const char* const familyNames[] = {
    "No family",          "NMEA 0183 Converter", "Bus Gateway",       "Multiplexer",
    "Analogue Interface", "Engine Interface",    "CAN Gateway",       "Configurable Gateway",
    "Playback Gateway",   "Display",             "Sensor",            "Wireless Bridge",
    "Network Bridge",     "Test Equipment",      "Bootloader",
};

// The standard gateways' names of their transfer modes; null for any other mode.
const char* standardGatewayModeText(int16_t mode)
{
    // Modes 0 and 3, and any mode above 6, give null, so each caller supplies its own unknown-mode
    // text.
    switch (mode) {
    case 1: return "Transfer Normal";
    case 2: return "Transfer Rx All";
    case 4: return "Convert Normal";
    case 5: return "Transfer CAN Packet";
    case 6: return "Transfer CAN Packet ASCII";
    default: return nullptr;
    }
}

} // namespace

// Our own model catalogue. Family 8 gateways accept CAN packets from a serial
// host in both the binary and the ASCII form.
const DeviceModel_s deviceModelTable[] = {
    {0, "Unassigned", "Model id not yet assigned", F::None, 0},
    {1, "Bootloader", "Device running its bootloader", F::Bootloader, 0},
    {2, "0183 Converter Serial", "NMEA 0183 converter, serial host link", F::Converter, 0},
    {3, "0183 Converter USB", "NMEA 0183 converter, USB host link", F::Converter, 0},
    {4, "0183 Converter Ethernet", "NMEA 0183 converter, Ethernet host link", F::Converter, 0},
    {5, "0183 Converter Wireless", "NMEA 0183 converter, wireless host link", F::Converter, 0},
    {6, "Bus Gateway Serial", "NMEA 2000 gateway, serial host link", F::BusGateway, 0},
    {7, "Bus Gateway USB", "NMEA 2000 gateway, USB host link", F::BusGateway, 0},
    {8, "Bus Gateway Ethernet", "NMEA 2000 gateway, Ethernet host link", F::BusGateway, 0},
    {9, "Bus Gateway Wireless", "NMEA 2000 gateway, wireless host link", F::BusGateway, 0},
    {10, "Bus Gateway Compact", "NMEA 2000 gateway, small housing", F::BusGateway, 0},
    {11, "Bus Gateway Rugged", "NMEA 2000 gateway, sealed housing", F::BusGateway, 0},
    {12, "Multiplexer 4-Port", "NMEA 0183 multiplexer, four inputs", F::Multiplexer, 'A'},
    {13, "Multiplexer 5-Port", "NMEA 0183 multiplexer, five inputs", F::Multiplexer, 'B'},
    {14, "Multiplexer Buffered", "NMEA 0183 multiplexer with buffered outputs", F::Multiplexer, 'C'},
    {15, "Multiplexer Navigation", "NMEA 0183 multiplexer with a navigation input", F::Multiplexer, 'D'},
    {16, "Multiplexer Compact", "NMEA 0183 multiplexer, small housing", F::Multiplexer, 'A'},
    {17, "Multiplexer Rack", "NMEA 0183 multiplexer, rack mount", F::Multiplexer, 'B'},
    {18, "Analogue Input 4-Channel", "Analogue sensor interface, four inputs", 4, 0},
    {19, "Analogue Input 8-Channel", "Analogue sensor interface, eight inputs", 4, 0},
    {20, "Analogue Output 4-Channel", "Analogue gauge driver, four outputs", 4, 0},
    {21, "Tank Sender Interface", "Resistive tank level sender interface", 4, 0},
    {22, "Rudder Sender Interface", "Rudder angle sender interface", 4, 0},
    {23, "Sample Recorder", "Analogue sample recorder", 4, 0},
    {24, "Engine Interface Single", "Engine data interface, one engine", 5, 0},
    {25, "Engine Interface Twin", "Engine data interface, two engines", 5, 0},
    {26, "Engine Interface J1939", "J1939 engine bus interface", 5, 0},
    {27, "Tachometer Interface", "Engine speed pulse interface", 5, 0},
    {28, "Alarm Interface", "Engine alarm contact interface", 5, 0},
    {29, "Fuel Flow Interface", "Fuel flow sensor interface", 5, 0},
    {30, "CAN Gateway Serial", "CAN packet gateway, serial host link", F::CanGateway, 0},
    {31, "CAN Gateway USB", "CAN packet gateway, USB host link", F::CanGateway, 0},
    {32, "CAN Gateway Ethernet", "CAN packet gateway, Ethernet host link", F::CanGateway, 0},
    {33, "CAN Gateway Wireless", "CAN packet gateway, wireless host link", F::CanGateway, 0},
    {34, "CAN Gateway Logger", "CAN packet gateway with a data logger", F::CanGateway, 0},
    {35, "CAN Gateway Bridge", "CAN packet gateway between two buses", F::CanGateway, 0},
    {36, "Configurable Gateway Serial", "Gateway with user modes, serial host link", F::ConfigurableGateway, 0},
    {37, "Configurable Gateway USB", "Gateway with user modes, USB host link", F::ConfigurableGateway, 0},
    {38, "Configurable Gateway Ethernet", "Gateway with user modes, Ethernet host link", F::ConfigurableGateway, 0},
    {39, "Configurable Gateway Wireless", "Gateway with user modes, wireless host link", F::ConfigurableGateway, 0},
    {40, "Configurable Gateway Dual-Port", "Gateway with user modes, two host ports", F::ConfigurableGateway, 0},
    {41, "Configurable Gateway Quad-Port", "Gateway with user modes, four host ports", F::ConfigurableGateway, 0},
    {42, "Playback Gateway Serial", "Gateway that replays CAN packets, serial host link", F::SerialPlaybackGateway, 0},
    {43, "Playback Gateway USB", "Gateway that replays CAN packets, USB host link", F::SerialPlaybackGateway, 0},
    {44, "Playback Gateway Ethernet", "Gateway that replays CAN packets, Ethernet host link",
     F::SerialPlaybackGateway, 0},
    {45, "Playback Gateway Dual", "Gateway that replays CAN packets, two host links", F::SerialPlaybackGateway, 0},
    {46, "Display 4-Inch", "Instrument display, small", 9, 0},
    {47, "Display 7-Inch", "Instrument display, large", 9, 0},
    {48, "Repeater Display", "Data repeater display", 9, 0},
    {49, "Alarm Panel", "Alarm annunciator panel", 9, 0},
    {50, "Status Panel", "System status panel", 9, 0},
    {51, "Depth Sensor", "Depth transducer interface", 10, 0},
    {52, "Speed Sensor", "Speed through water sensor", 10, 0},
    {53, "Temperature Sensor", "Temperature sensor", 10, 0},
    {54, "Heading Sensor", "Heading sensor", 10, 0},
    {55, "Weather Sensor", "Wind, pressure and air temperature sensor", 10, 0},
    {56, "Wireless Bridge Bluetooth", "Bluetooth link to the bus", 11, 0},
    {57, "Wireless Bridge WiFi", "WiFi link to the bus", 11, 0},
    {58, "Wireless Bridge ZigBee", "ZigBee link between buses", 11, 0},
    {59, "Wireless Access Point", "WiFi access point with bus data", 11, 0},
    {60, "Network Bridge Ethernet", "Ethernet link between buses", 12, 0},
    {61, "Network Bridge Dual", "Ethernet link between two pairs of buses", 12, 0},
    {62, "Network Bridge Fibre", "Optical fibre link between buses", 12, 0},
    {63, "Network Router", "Router between bus segments", 12, 0},
    {64, "Production Test Jig", "Factory test jig", 13, 0},
    {65, "Bus Analyser", "Bus traffic analyser", 13, 0},
    {66, "Load Tester", "Bus load tester", 13, 0},
    {67, "Signal Simulator", "Sensor signal simulator", 13, 0},
    {68, "Development Board", "Firmware development board", F::None, 0},
    {69, "Reserved Model", "Model id kept for later use", F::None, 0},
    {kUnknownDeviceModelId, "--------", "Model not in the table", F::None, 0},
};
// Exported because the array's extern declaration carries no length; here it is 71.
const size_t deviceModelTableSize = std::size(deviceModelTable);
// Adding or removing a row without moving kUnknownModelRow fails to compile, which keeps the
// fallback row last.
static_assert(std::size(deviceModelTable) == kUnknownModelRow + 1);

// A row is taken only when the id is in range and that row holds the same id. For example 35 gives
// row 35, while 70 and 0xFFFF both give row 70, because row 70 holds 0xFFFF.
DeviceModelRef::DeviceModelRef(uint16_t modelId)
    : modelId_(modelId),
      row_(modelId <= kUnknownModelRow && deviceModelTable[modelId].modelId == modelId ? modelId : kUnknownModelRow)
{
}

// Rows 0 ("Unassigned") and 69 ("Reserved Model") count as known, since only the fallback row is
// excluded.
bool DeviceModelRef::isKnown() const
{
    return row_ < kUnknownModelRow;
}

// Copies the row's name into a new string; the fallback row gives "--------".
std::string DeviceModelRef::name() const
{
    return deviceModelTable[row_].name;
}

// Reads the row's family field, so the fallback row gives 0.
int DeviceModelRef::operatingModeFamily() const
{
    return deviceModelTable[row_].family;
}

// Each call builds a fresh list, so callers that need it more than once keep their own copy.
OperatingModeList DeviceModelRef::operatingModes() const
{
    OperatingModeList list;
    // The fallback row has family 0 and no letter, so the switches below would also leave the list
    // empty; this returns early.
    if (!isKnown())
        return list;
    // Appends in the order given, naming each mode through operatingModeName.
    auto add = [&list](std::initializer_list<OperatingMode> modes) {
        for (OperatingMode m : modes)
            addOperatingMode(list, m);
    };
    // A model letter takes precedence over the family and returns at once. Only multiplexer rows
    // carry letters, which is why family 3 has no case in the switch below.
    switch (deviceModelTable[row_].modeList) {
    case 'A':
        add({21, 22, 20, 50000, 50001, 50002, 50003});
        return list;
    case 'B':
        add({21, 22, 20, 50000, 50001, 50002, 50003, 50004});
        return list;
    case 'C':
        add({16, 17, 18, 20, 21, 22, 50000, 50001});
        return list;
    case 'D':
        add({21, 22, 20, 24, 50000, 50001, 50002, 50003});
        return list;
    default:
        break;
    }
    // The family's standard modes, used when there is no letter. Families without a case here,
    // such as Bootloader, analogue or display, get an empty list.
    switch (operatingModeFamily()) {
    case F::Converter:
        add({4});
        break;
    case F::BusGateway:
        add({1, 2});
        break;
    case F::CanGateway:
        add({1, 2, 4, 5});
        break;
    case F::ConfigurableGateway:
        add({1, 2, 4, 50000, 50001, 50002, 50003, 50004});
        break;
    case F::SerialPlaybackGateway:
        add({1, 2, 4, 5, 6});
        break;
    default:
        break;
    }
    return list;
}

std::string deviceModelName(uint16_t modelId)
{
    return DeviceModelRef(modelId).name();
}

// Appends without checking for duplicates, so the list keeps call order.
void addOperatingMode(OperatingModeList& list, OperatingMode mode)
{
    list.emplace_back(mode, operatingModeName(mode));
}

// The generic name of a mode. operatingModeText uses it only for mode 512; the lists use it for
// every entry.
std::string operatingModeName(int mode)
{
    switch (mode) {
    case 0: return "Undefined";
    case 1: return "Transfer rx normal";
    case 2: return "Transfer rx all";
    case 4: return "Convert";
    case 5: return "CAN Packet";
    case 6: return "CAN Packet ASCII";
    case 16: return "Buffer 1";
    case 17: return "Buffer 2";
    case 18: return "Buffer 3";
    case 19: return "Autoswitch direct";
    case 20: return "Autoswitch";
    case 21: return "Combine 1";
    case 22: return "Combine 2";
    case 24: return "NSI Mode";
    case 256: return "Bootloader (no app)";
    case 257: return "Bootloader (valid app)";
    case 258: return "Bootloader (base)";
    case 259: return "Bootloader (codec)";
    case 512: return "Normal";
    case 50000: return "User 1";
    case 50001: return "User 2";
    case 50002: return "User 3";
    case 50003: return "User 4";
    case 50004: return "User 5";
    default: return "Unknown";
    }
}

std::string operatingModeText(uint16_t modelId, int16_t mode)
{
    // Ids 69 and up are refused before any lookup, so Reserved Model and the unknown id 0xFFFF
    // both give "Invalid Model ID".
    if (modelId > kLastModeTextModel)
        return "Invalid Model ID";
    const DeviceModelRef model(modelId);
    // The id is at most 68 here and every such row holds its own id, so the row index equals the
    // id.
    const DeviceModel_s& row = deviceModelTable[model.rowIndex()];
    switch (row.family) {
    case F::Converter:
    case F::BusGateway:
    case F::CanGateway:
    case F::SerialPlaybackGateway: {
        // Does not check the model's own list: a converter given mode 5 still gets "Transfer CAN
        // Packet".
        const char* text = standardGatewayModeText(mode);
        return text ? text : "Unknown Operation mode";
    }
    case F::ConfigurableGateway: {
        // The transfer modes as the standard gateways name them; the user
        // modes of its list by their own names.
        for (const auto& [m, name] : model.operatingModes()) {
            // The signed mode is compared as uint16_t, so -1 becomes 65535 and matches no listed
            // mode.
            if (m != static_cast<OperatingMode>(mode))
                continue;
            const char* text = standardGatewayModeText(mode);
            // Listed transfer modes take the standard wording, e.g. 1 gives "Transfer Normal",
            // while 50002 gives its list name "User 3". Mode 5, which is not in the list, falls
            // through to the unknown text.
            return text ? std::string(text) : name;
        }
        return std::string(row.name) + ", Unknown Operation mode";
    }
    // Only model 1 is in this family, and it has no mode list, so its texts come from this inner
    // switch.
    case F::Bootloader:
        switch (mode) {
        case 256: return "Bootloader, no valid application";
        case 257: return "Bootloader, valid application";
        case 258: return "Bootloader, base stage";
        case 259: return "Bootloader, codec stage";
        default: return "Bootloader, Unknown Operation mode";
        }
    case F::Multiplexer: {
        const OperatingModeList modes = model.operatingModes();
        // Mode -1 is shown as the model's first mode with a note; model 12 (list 'A') gives
        // "Combine 1 (Not Defined!)".
        if (mode == -1 && !modes.empty())
            return modes.front().second + " (Not Defined!)";
        for (const auto& [m, name] : modes)
            if (m == static_cast<OperatingMode>(mode))
                return name;
        return std::string(row.name) + ", Unknown Operation mode";
    }
    // Models 0 and 68 reach this branch, whatever the mode.
    case F::None:
        return "Model ID not defined, cannot decode Op. Mode";
    // Families 4, 5 and 9 to 13 land here; for example model 24 with mode 0 gives "Engine
    // Interface - OpMode undefined".
    default:
        // Families without modes of their own: instruments and interfaces
        // that run in one normal mode.
        if (mode == 512)
            return operatingModeName(mode);
        if (mode == 0)
            return std::string(familyNames[row.family]) + " - OpMode undefined";
        return std::string(row.name) + ", Unknown Operation mode";
    }
}

std::string codecName(uint16_t codec)
{
    // Codec ids 0 to 4 have names; every other id shares one text.
    switch (codec) {
    case 0: return "No Codec";
    case 1: return "Nibble Huffman";
    case 2: return "File-8 Huffman";
    case 3: return "VMQ Codec 3/KTF";
    case 4: return "VMQ Codec 4/File";
    default: return "Unknown Codec ID";
    }
}

std::string hardwareProtocolName(int code)
{
    // Serial links use codes 0 and 1, CAN links start at 32, and Ethernet links start at 64; other
    // codes get the unknown text.
    switch (code) {
    case 0: return "Serial, NMEA 0183";
    case 1: return "Serial, KTF";
    case 32: return "CAN, NMEA 2000";
    case 33: return "CAN, J1939";
    case 64: return "Ethernet, KTF";
    case 65: return "Ethernet, NMEA 0183";
    case 66: return "Ethernet, OneNet";
    default: return "Unknown HP code";
    }
}

std::string microcontrollerName(uint16_t id)
{
    static const char* const names[] = {
        "PIC 18F1220", "PIC 18F1320", "PIC 18F2420",   "PIC 18F2580",   "PIC 18F6680",   "Fuji 'F498",
        "Ti 'C5502",   "ARM STR711",  "ARM STR712",    "STM32F107",     "STM32F105",     "STM32F207_VET",
        "STM32F207_IGH", "STM32F205_IGH", "ESP32_WROVER", "STM32F417_IGH",
    };
    // Array position is the id, so 15 gives "STM32F417_IGH" and 16 or above gives the unknown
    // text.
    return id < std::size(names) ? names[id] : "Unknown Microcontroller Architecture ID";
}

std::string modelSubIdName(uint16_t subId)
{
    // Sub ids lie in blocks that start at 0, 32, 64 and 96, one array per block; the arrays hold
    // 14, 10, 4 and 7 entries.
    static const char* const interfaces[] = {
        "RS232", "RS485", "NMEA 2000", "USB", "Ethernet", "Bluetooth", "ZigBee",
        "RS422", "Analogue", "ISO-Drive", "Chip Only", "J-1939", "ModBus", "WiFi",
    };
    static const char* const variants[] = {
        "5 Outputs", "6 Outputs", "6 ISO Outs", "XIU", "ST1", "ST2", "ST3", "NH1", "TY1", "12 ISO Outs",
    };
    static const char* const power[] = {"Power & Drop", "Drop Only", "Power Only", "Pwr, Drop, PWM"};
    static const char* const frequencies[] = {"150 kHz", "170 kHz", "200 kHz", "235 kHz",
                                              "189 kHz", "217 kHz", "000 kHz"};
    // The lower bound is tested before subtracting, so an id below a block's start never wraps to
    // a large index.
    auto in = [subId](const auto& names, uint16_t first) -> const char* {
        return subId >= first && size_t(subId - first) < std::size(names) ? names[subId - first] : nullptr;
    };
    // The blocks cannot overlap, so at most one lookup is non-null. For example 35 gives
    // variants[3], "XIU", and 14 matches none.
    for (const char* name : {in(interfaces, 0), in(variants, 32), in(power, 64), in(frequencies, 96)})
        if (name)
            return name;
    // Ids in the gaps between blocks, such as 14 or 50, reach this text, which includes the id.
    return Velmora::format("Unknown Model Sub ID ({})", subId);
}

} // namespace Velmora
