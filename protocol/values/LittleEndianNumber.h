#pragma once
// Little-endian numbers of a payload read into scaled values, and the bit
// tests every number decoder shares.
#include <cstddef>
#include <cstdint>

#include "protocol/core/HotInline.h"
#include "protocol/values/ScaledValue.h"

namespace Velmora {

// Inline: the field decoders test every number they read with these.
namespace NumberBits {

// True when `count` bytes from `offset` lie inside the data.
inline bool inside(const uint8_t* data, size_t dataLength, uint64_t offset, uint64_t count)
{
    return data != nullptr && offset <= dataLength && count <= dataLength - offset;
}

inline uint64_t allOnes(unsigned bits)
{
    return bits >= 64 ? ~0ULL : (1ULL << bits) - 1;
}

// DataNotAvailable / OutOfRange / Reserved for the top three codes of a type.
VELMORA_HOT_INLINE inline FieldStatus specialStatus(uint64_t bits, uint64_t maximum)
{
    // Most numbers lie more than 2 below the maximum: one test. The bits of
    // a signed number's negative values, above the maximum, wrap round to
    // more than 2 as well.
    if (maximum - bits > 2)
        return FieldStatus::Valid;
    if (bits == maximum)
        return FieldStatus::DataNotAvailable;
    if (bits == maximum - 1)
        return FieldStatus::OutOfRange;
    if (bits == maximum - 2)
        return FieldStatus::Reserved;
    return FieldStatus::Valid;
}

VELMORA_HOT_INLINE inline int64_t signExtend(uint64_t bits, unsigned byteCount)
{
    if (byteCount > 0 && byteCount < 8 && (bits >> (8 * byteCount - 1)) & 1)
        bits |= ~allOnes(8 * byteCount);
    return static_cast<int64_t>(bits);
}

} // namespace NumberBits

// A little-endian number of byteCount bytes (up to 8) at the exponent,
// multiplier 1; a signed one is sign-extended while the status tests look at
// the bits as read. A number that runs past `available` bytes reads as
// DataNotAvailable with raw 0.
void decodeLittleEndianNumber(ScaledValue& out, unsigned byteCount, int8_t exponent, bool isSigned,
                              const uint8_t* bytes, size_t available);

} // namespace Velmora
