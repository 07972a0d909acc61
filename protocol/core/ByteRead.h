#pragma once
// Bounded little-endian reads from a message.
#include <cstddef>
#include <cstdint>

#include "protocol/core/VelmBuf.h"

// Little-endian reads from a message that never pass its length: a byte the
// buffer does not hold reads as 0.
namespace Velmora::ByteRead {

inline size_t presentLength(VelmBufView buf)
{
    return buf.data ? buf.length : 0;
}

inline uint8_t byteAt(VelmBufView buf, size_t i)
{
    return i < presentLength(buf) ? buf.data[i] : 0;
}

inline uint32_t u16At(VelmBufView buf, size_t i)
{
    return byteAt(buf, i) | (uint32_t(byteAt(buf, i + 1)) << 8);
}

inline uint32_t u32At(VelmBufView buf, size_t i)
{
    return u16At(buf, i) | (u16At(buf, i + 2) << 16);
}

} // namespace Velmora::ByteRead
