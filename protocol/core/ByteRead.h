#pragma once
// Little-endian reads: bounded ones from a message, and unchecked ones for
// loops that have already checked the bytes are there.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// One load of a whole word on a little-endian machine, byte by byte elsewhere.
template <class Word>
inline Word loadLittleEndian(const uint8_t* p)
{
    if constexpr (std::endian::native == std::endian::little) {
        Word w;
        std::memcpy(&w, p, sizeof w);
        return w;
    } else {
        Word w = 0;
        for (size_t i = 0; i < sizeof w; ++i)
            w |= static_cast<Word>(static_cast<Word>(p[i]) << (8 * i));
        return w;
    }
}

} // namespace Velmora::ByteRead

namespace Velmora {

// Unchecked little-endian reads: the caller guarantees the bytes exist. The
// load and export loops read every header field through these.
inline uint16_t readU16LE(const uint8_t* bytes, size_t offset)
{
    return ByteRead::loadLittleEndian<uint16_t>(bytes + offset);
}

inline uint32_t readU32LE(const uint8_t* bytes, size_t offset)
{
    return ByteRead::loadLittleEndian<uint32_t>(bytes + offset);
}

inline uint64_t readU64LE(const uint8_t* bytes, size_t offset)
{
    return ByteRead::loadLittleEndian<uint64_t>(bytes + offset);
}

// A little-endian number of `count` bytes (up to 8); the common widths read
// in one load.
inline uint64_t readLittleEndian(const uint8_t* p, unsigned count)
{
    switch (count) {
    case 1:
        return p[0];
    case 2:
        return ByteRead::loadLittleEndian<uint16_t>(p);
    case 4:
        return ByteRead::loadLittleEndian<uint32_t>(p);
    case 8:
        return ByteRead::loadLittleEndian<uint64_t>(p);
    default:
        break;
    }
    uint64_t v = 0;
    for (unsigned i = 0; i < count; ++i)
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

} // namespace Velmora
