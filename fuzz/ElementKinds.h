#pragma once
// The kinds the parser gives elements, wrapped ones included: the element
// grid target takes the kind of its element from this list by the input's
// first byte, and the seed writer writes that byte.
#include <cstddef>
#include <cstdint>

#include "protocol/ktf/MsgVariant.h"

namespace FuzzElementKinds {

using Velmora::ElementVariant;

inline const ElementVariant kKinds[] = {
    ElementVariant(0x10),       ElementVariant(0x20),       ElementVariant(0x20, 0x48, 0),
    ElementVariant(0x30),       ElementVariant(0x33),       ElementVariant(0x40),
    ElementVariant(0x50, 0x40, 0), ElementVariant(0x45),    ElementVariant(0x50, 0x45, 0),
    ElementVariant(0x46),       ElementVariant(0x50, 0x46, 0), ElementVariant(0x47),
    ElementVariant(0x50, 0x47, 0), ElementVariant(0x50),    ElementVariant(0x50, 0x71, 0),
    ElementVariant(0x60),       ElementVariant(0x61),
};

constexpr size_t kCount = sizeof kKinds / sizeof kKinds[0];

} // namespace FuzzElementKinds
