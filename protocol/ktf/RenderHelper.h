#pragma once
// Names of gateway device models, operating modes and other device information codes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Names of the device information codes that gateway responses carry: device
// model, model variant, operating mode, hardware protocol, codec and
// microcontroller.

namespace Velmora {

using OperatingMode = uint16_t;
// Ordered (mode, name) pairs.
using OperatingModeList = std::vector<std::pair<OperatingMode, std::string>>;

// One row of the device-model table.
struct DeviceModel_s {
    uint16_t modelId;
    const char* name;
    const char* description;
    uint8_t family;  // operating-mode family, 0 none
    char modeList;   // 'A' to 'D' for a model-specific list of modes, 0 none
};

// Operating-mode families with a meaning of their own.
namespace DeviceFamily {
constexpr int None = 0;
constexpr int Converter = 1;
constexpr int BusGateway = 2;
constexpr int Multiplexer = 3;
constexpr int CanGateway = 6;
constexpr int ConfigurableGateway = 7;
// The gateways that take CAN packets from a serial host link, in binary or
// ASCII form: the only family serial playback switches.
constexpr int SerialPlaybackGateway = 8;
constexpr int Bootloader = 14;
} // namespace DeviceFamily

// The device-model table: rows 0 to 69 are the models whose id equals their
// position; the last row stands for any model not in the table.
extern const DeviceModel_s deviceModelTable[];
extern const size_t deviceModelTableSize;

constexpr uint16_t kUnknownDeviceModelId = 0xFFFF;

// Handle on one row of the device-model table.
class DeviceModelRef {
public:
    explicit DeviceModelRef(uint16_t modelId);

    uint16_t modelId() const { return modelId_; }
    size_t rowIndex() const { return row_; }
    // A model of the table (not the row for unknown models).
    bool isKnown() const;
    // "--------" for a model not in the table.
    std::string name() const;
    // 0 to 14; 0 when the model has none.
    int operatingModeFamily() const;
    // A new list on each call: the model's own list, else its family's,
    // else empty (always empty for a model not in the table).
    OperatingModeList operatingModes() const;

private:
    uint16_t modelId_;
    size_t row_;
};

// The name of the device model; "--------" for one not in the table.
std::string deviceModelName(uint16_t modelId);

void addOperatingMode(OperatingModeList& list, OperatingMode mode);
// "Undefined", "Transfer rx normal", ... "User 5"; "Unknown" for unlisted modes.
std::string operatingModeName(int mode);
// The mode as the given device model names it.
std::string operatingModeText(uint16_t modelId, int16_t mode);
std::string codecName(uint16_t codec);
std::string hardwareProtocolName(int code);
std::string microcontrollerName(uint16_t id);
std::string modelSubIdName(uint16_t subId);

} // namespace Velmora
