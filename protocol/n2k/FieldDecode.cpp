#include "protocol/n2k/FieldDecode.h"

#include "protocol/core/ByteRead.h"
#include "protocol/core/DesktopErr.h"
#include "protocol/n2k/LibN2K.h"
#include "protocol/values/LittleEndianNumber.h"

#include <cstring>

namespace Velmora {

using NumberBits::allOnes;
using NumberBits::inside;
using NumberBits::signExtend;
using NumberBits::specialStatus;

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

} // namespace Velmora
