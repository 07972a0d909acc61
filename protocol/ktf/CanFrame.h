#pragma once
// One CAN frame as it goes on the bus: what the frame exports write and
// playback sends.
#include <array>
#include <cstdint>
#include <functional>

namespace Velmora {

// One raw CAN frame with a 29-bit extended identifier.
struct CanFrame {
    uint32_t id = 0;
    std::array<uint8_t, 8> data{};
    uint8_t length = 0;
};

using FrameCallback = std::function<void(const CanFrame&)>;

} // namespace Velmora
