#pragma once
// The device or link a message came from.
#include <cstdint>
#include <string_view>

namespace Velmora {

// The device or link a message came from.
class IEndpoint {
public:
    virtual ~IEndpoint() = default;
    virtual uint8_t id() const = 0;
};

// Stands in for the endpoint of a message that has none.
class NullEndpoint : public IEndpoint {
public:
    uint8_t id() const override { return 255; }
    std::string_view name() const { return "Null"; }
};

// The one shared NullEndpoint.
inline NullEndpoint& nullEndpoint()
{
    static NullEndpoint instance;
    return instance;
}

} // namespace Velmora
