#pragma once
// Decoding numbers and bit fields from NMEA 2000 payloads into scaled values.
#include <cstddef>
#include <cstdint>

#include "protocol/core/ByteRead.h"
#include "protocol/values/LittleEndianNumber.h"
#include "protocol/values/ScaledValue.h"

namespace Velmora {

struct LibN2KDD_s;

// What the NMEA 2000 number decoder needs to know of a field's data type.
struct N2KNumberType {
    bool isSigned = false;  // two's complement (format class 4)
    int8_t exponent = 0;
    int8_t multiplier = 1;
    int32_t rawOffset = 0;  // added to the raw value after the status test
};

// A byte-aligned little-endian integer of bitLength / 8 bytes starting at
// byte bitOffset / 8. The maximum of the type reads as DataNotAvailable, the
// maximum - 1 as OutOfRange and the maximum - 2 as Reserved. A field that does
// not lie wholly inside the dataLength bytes reads as DataNotAvailable.
// Above 71 bits only the status is set.
// Inline: the exports decode most of the fields they write with it.
inline void decodeN2KInteger(ScaledValue& out, const N2KNumberType& type, const uint8_t* data, size_t dataLength,
                             int bitLength, uint32_t bitOffset)
{
    out.status = FieldStatus::DataNotAvailable;
    if (bitLength > 71 || bitLength < 0)
        return;
    const auto byteCount = static_cast<unsigned>(bitLength / 8);
    out.raw = 0;
    out.exponent = type.exponent;
    out.multiplier = type.multiplier;
    if (!NumberBits::inside(data, dataLength, bitOffset / 8, byteCount))
        return;
    const uint64_t bits = readLittleEndian(data + bitOffset / 8, byteCount);
    uint64_t maximum = NumberBits::allOnes(8 * byteCount);
    if (type.isSigned && byteCount > 0) {
        out.raw = NumberBits::signExtend(bits, byteCount);
        maximum >>= 1; // the largest positive number: 0x7F then 0xFF bytes
        out.status = NumberBits::specialStatus(static_cast<uint64_t>(out.raw), maximum);
    } else {
        out.raw = static_cast<int64_t>(bits);
        out.status = NumberBits::specialStatus(bits, maximum);
    }
    if (type.rawOffset != 0 && __builtin_add_overflow(out.raw, static_cast<int64_t>(type.rawOffset), &out.raw))
        out.status = FieldStatus::Overflow;
}

// The number type of a DD entry: signed for the DD's format class 4, scaled
// by the DD's exponent and multiplier; the Peukert exponent (DD index 283)
// reads 500 higher.
N2KNumberType n2kNumberType(uint16_t ddIndex, const LibN2KDD_s& dd);

// A byte-aligned NMEA 2000 number (formats int8 to uint64) by its DD entry:
// signed for the DD's format class 4, scaled by the DD's exponent and
// multiplier; the Peukert exponent (DD index 283) reads 500 higher.
void decodeN2KNumber(ScaledValue& out, uint16_t ddIndex, const LibN2KDD_s& dd, const uint8_t* data,
                     size_t dataLength, int bitLength, uint32_t bitOffset);

// A bit field of up to 56 bits at any bit position (exponent 0, multiplier 1).
// With markSpecial, all ones reads as DataNotAvailable and all ones - 1 as
// OutOfRange. A field longer than 56 bits, or one that runs past the data,
// reads as DataNotAvailable with raw 0.
void decodeN2KBits(ScaledValue& out, int bitLength, const uint8_t* data, size_t dataLength, uint32_t bitOffset,
                   bool markSpecial);

} // namespace Velmora
