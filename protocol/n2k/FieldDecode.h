#pragma once
// Decoding numbers and bit fields from NMEA 2000 payloads into scaled values.
#include <cstddef>
#include <cstdint>

#include "protocol/core/HotInline.h"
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

// Where a number lies in a payload and which of its codes are special,
// settled once from its type, bit length and bit offset (see
// decodeN2KInteger): a field reads millions of values the same way.
struct N2KIntegerRead {
    bool readable = false; // a bit length of 0 to 71
    uint8_t byteCount = 0;
    uint32_t byteOffset = 0;
    uint64_t end = 0;      // byteOffset + byteCount: the data must hold as many bytes
    uint64_t maximum = 0;  // the largest number of the type
};

inline N2KIntegerRead n2kIntegerRead(const N2KNumberType& type, int bitLength, uint32_t bitOffset)
{
    N2KIntegerRead read;
    read.readable = bitLength >= 0 && bitLength <= 71;
    if (!read.readable)
        return read;
    read.byteCount = static_cast<uint8_t>(bitLength / 8);
    read.byteOffset = bitOffset / 8;
    read.end = uint64_t(read.byteOffset) + read.byteCount;
    read.maximum = NumberBits::allOnes(8u * read.byteCount);
    if (type.isSigned && read.byteCount > 0)
        read.maximum >>= 1; // the largest positive number: 0x7F then 0xFF bytes
    return read;
}

// decodeN2KInteger below, of a read settled beforehand.
VELMORA_HOT_INLINE inline void decodeN2KInteger(ScaledValue& out, const N2KNumberType& type,
                                                    const N2KIntegerRead& read, const uint8_t* data,
                                                    size_t dataLength)
{
    out.status = FieldStatus::DataNotAvailable;
    if (!read.readable)
        return;
    out.raw = 0;
    out.exponent = type.exponent;
    out.multiplier = type.multiplier;
    if (data == nullptr || read.end > dataLength)
        return;
    const uint64_t bits = readLittleEndian(data + read.byteOffset, read.byteCount);
    if (type.isSigned && read.byteCount > 0) {
        out.raw = NumberBits::signExtend(bits, read.byteCount);
        out.status = NumberBits::specialStatus(static_cast<uint64_t>(out.raw), read.maximum);
    } else {
        out.raw = static_cast<int64_t>(bits);
        out.status = NumberBits::specialStatus(bits, read.maximum);
    }
    if (type.rawOffset != 0 && __builtin_add_overflow(out.raw, static_cast<int64_t>(type.rawOffset), &out.raw))
        out.status = FieldStatus::Overflow;
}

// A byte-aligned little-endian integer of bitLength / 8 bytes starting at
// byte bitOffset / 8. The maximum of the type reads as DataNotAvailable, the
// maximum - 1 as OutOfRange and the maximum - 2 as Reserved. A field that does
// not lie wholly inside the dataLength bytes reads as DataNotAvailable.
// Above 71 bits only the status is set.
// Inline: the exports decode most of the fields they write with it.
inline void decodeN2KInteger(ScaledValue& out, const N2KNumberType& type, const uint8_t* data, size_t dataLength,
                             int bitLength, uint32_t bitOffset)
{
    decodeN2KInteger(out, type, n2kIntegerRead(type, bitLength, bitOffset), data, dataLength);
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

// Where a bit field lies in a payload, settled once from its bit length
// and bit offset (see decodeN2KBits).
struct N2KBitsRead {
    bool readable = false; // a bit length of 0 to 56
    uint8_t spanned = 0;   // bytes that hold the field
    uint8_t shift = 0;     // bits before it in its first byte
    uint32_t byteOffset = 0;
    uint64_t end = 0;      // byteOffset + spanned: the data must hold as many bytes
    uint64_t mask = 0;
};

inline N2KBitsRead n2kBitsRead(int bitLength, uint32_t bitOffset)
{
    N2KBitsRead read;
    read.readable = bitLength >= 0 && bitLength <= 56;
    if (!read.readable)
        return read;
    read.shift = static_cast<uint8_t>(bitOffset % 8);
    read.spanned = static_cast<uint8_t>((read.shift + static_cast<unsigned>(bitLength) + 7) / 8);
    read.byteOffset = bitOffset / 8;
    read.end = uint64_t(read.byteOffset) + read.spanned;
    read.mask = NumberBits::allOnes(static_cast<unsigned>(bitLength));
    return read;
}

// decodeN2KBits below, of a read settled beforehand.
VELMORA_HOT_INLINE inline void decodeN2KBits(ScaledValue& out, const N2KBitsRead& read, const uint8_t* data,
                                                 size_t dataLength, bool markSpecial)
{
    out.raw = 0;
    out.exponent = 0;
    out.multiplier = 1;
    out.status = FieldStatus::DataNotAvailable;
    if (!read.readable || data == nullptr || read.end > dataLength)
        return;
    const uint64_t bits = (readLittleEndian(data + read.byteOffset, read.spanned) >> read.shift) & read.mask;
    out.raw = static_cast<int64_t>(bits);
    out.status = FieldStatus::Valid;
    if (markSpecial) {
        if (bits == read.mask)
            out.status = FieldStatus::DataNotAvailable;
        else if (bits == read.mask - 1)
            out.status = FieldStatus::OutOfRange;
    }
}

// A bit field of up to 56 bits at any bit position (exponent 0, multiplier 1).
// With markSpecial, all ones reads as DataNotAvailable and all ones - 1 as
// OutOfRange. A field longer than 56 bits, or one that runs past the data,
// reads as DataNotAvailable with raw 0.
void decodeN2KBits(ScaledValue& out, int bitLength, const uint8_t* data, size_t dataLength, uint32_t bitOffset,
                   bool markSpecial);

} // namespace Velmora
