#include "protocol/n2k/FieldDecode.h"

#include "protocol/core/ByteRead.h"
#include "protocol/core/DesktopErr.h"
#include "protocol/n2k/LibN2K.h"

#include <cstring>

namespace Velmora {

namespace {

// True when `count` bytes from `offset` lie inside the data.
bool inside(const uint8_t* data, size_t dataLength, uint64_t offset, uint64_t count)
{
    return data != nullptr && offset <= dataLength && count <= dataLength - offset;
}

uint64_t allOnes(unsigned bits)
{
    return bits >= 64 ? ~0ULL : (1ULL << bits) - 1;
}

// DataNotAvailable / OutOfRange / Reserved for the top three codes of a type.
FieldStatus specialStatus(uint64_t bits, uint64_t maximum)
{
    if (bits == maximum)
        return FieldStatus::DataNotAvailable;
    if (bits == maximum - 1)
        return FieldStatus::OutOfRange;
    if (bits == maximum - 2)
        return FieldStatus::Reserved;
    return FieldStatus::Valid;
}

int64_t signExtend(uint64_t bits, unsigned byteCount)
{
    if (byteCount > 0 && byteCount < 8 && (bits >> (8 * byteCount - 1)) & 1)
        bits |= ~allOnes(8 * byteCount);
    return static_cast<int64_t>(bits);
}

} // namespace

void decodeN2KInteger(ScaledValue& out, const N2KNumberType& type, const uint8_t* data, size_t dataLength,
                      int bitLength, uint32_t bitOffset)
{
    out.status = FieldStatus::DataNotAvailable;
    if (bitLength > 71 || bitLength < 0)
        return;
    const auto byteCount = static_cast<unsigned>(bitLength / 8);
    out.raw = 0;
    out.exponent = type.exponent;
    out.multiplier = type.multiplier;
    if (!inside(data, dataLength, bitOffset / 8, byteCount))
        return;
    const uint64_t bits = readLittleEndian(data + bitOffset / 8, byteCount);
    uint64_t maximum = allOnes(8 * byteCount);
    if (type.isSigned && byteCount > 0) {
        out.raw = signExtend(bits, byteCount);
        maximum >>= 1; // the largest positive number: 0x7F then 0xFF bytes
        out.status = specialStatus(static_cast<uint64_t>(out.raw), maximum);
    } else {
        out.raw = static_cast<int64_t>(bits);
        out.status = specialStatus(bits, maximum);
    }
    if (type.rawOffset != 0 && __builtin_add_overflow(out.raw, static_cast<int64_t>(type.rawOffset), &out.raw))
        out.status = FieldStatus::Overflow;
}

N2KNumberType n2kNumberType(uint16_t ddIndex, const LibN2KDD_s& dd)
{
    N2KNumberType type;
    type.isSigned = dd.formatCode < libN2KFormatTableSize
                 && libN2KFormatTable[dd.formatCode].formatClass == kN2KSignedFormatClass;
    type.exponent = dd.resolutionExponent;
    type.multiplier = dd.resolutionMultiplier;
    // The Peukert exponent is sent less 1.0 (500 steps of 0.002).
    type.rawOffset = ddIndex == N2KDD::PeukertExponent ? 500 : 0;
    return type;
}

void decodeN2KNumber(ScaledValue& out, uint16_t ddIndex, const LibN2KDD_s& dd, const uint8_t* data,
                     size_t dataLength, int bitLength, uint32_t bitOffset)
{
    decodeN2KInteger(out, n2kNumberType(ddIndex, dd), data, dataLength, bitLength, bitOffset);
}

void decodeN2KBits(ScaledValue& out, int bitLength, const uint8_t* data, size_t dataLength, uint32_t bitOffset,
                   bool markSpecial)
{
    out.raw = 0;
    out.exponent = 0;
    out.multiplier = 1;
    out.status = FieldStatus::DataNotAvailable;
    if (bitLength > 56 || bitLength < 0)
        return;
    const unsigned shift = bitOffset % 8;
    const unsigned spanned = (shift + static_cast<unsigned>(bitLength) + 7) / 8;
    if (!inside(data, dataLength, bitOffset / 8, spanned))
        return;
    const uint64_t mask = allOnes(static_cast<unsigned>(bitLength));
    const uint64_t bits = (readLittleEndian(data + bitOffset / 8, spanned) >> shift) & mask;
    out.raw = static_cast<int64_t>(bits);
    out.status = FieldStatus::Valid;
    if (markSpecial) {
        if (bits == mask)
            out.status = FieldStatus::DataNotAvailable;
        else if (bits == mask - 1)
            out.status = FieldStatus::OutOfRange;
    }
}

void decodeLittleEndianNumber(ScaledValue& out, unsigned byteCount, int8_t exponent, bool isSigned,
                              const uint8_t* bytes, size_t available)
{
    out.status = FieldStatus::DataNotAvailable;
    out.raw = 0;
    out.exponent = exponent;
    out.multiplier = 1;
    if (!inside(bytes, available, 0, byteCount))
        return;
    const uint64_t bits = readLittleEndian(bytes, byteCount);
    out.status = specialStatus(bits, allOnes(8u * byteCount));
    out.raw = isSigned ? signExtend(bits, byteCount) : static_cast<int64_t>(bits);
}

} // namespace Velmora
