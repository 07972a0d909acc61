/*
 * Reads an unsigned or signed little-endian number of up to eight bytes into a ScaledValue. It
 * uses the shared NumberBits tests for bounds, the three top codes and sign extension.
 */
#include "protocol/values/LittleEndianNumber.h"

#include "protocol/core/ByteRead.h"

namespace Velmora {

using NumberBits::allOnes;
using NumberBits::inside;
using NumberBits::signExtend;
using NumberBits::specialStatus;

void decodeLittleEndianNumber(ScaledValue& out, unsigned byteCount, int8_t exponent, bool isSigned,
                              const uint8_t* bytes, size_t available)
{
    // All fields are set before the bounds check, so a short payload leaves DataNotAvailable with
    // raw 0.
    out.status = FieldStatus::DataNotAvailable;
    out.raw = 0;
    out.exponent = exponent;
    out.multiplier = 1;
    if (!inside(bytes, available, 0, byteCount))
        return;
    const uint64_t bits = readLittleEndian(bytes, byteCount);
    // The status comes from the bits before sign extension. For two bytes, 0xFFFF gives
    // DataNotAvailable and 0xFFFE gives OutOfRange.
    out.status = specialStatus(bits, allOnes(8u * byteCount));
    out.raw = isSigned ? signExtend(bits, byteCount) : static_cast<int64_t>(bits);
}

} // namespace Velmora
