/*
 * Out-of-line forms of the header's decoders. Each one settles the number type or bit read for a
 * single call, then passes it to the inline decoder that does the work.
 */
#include "protocol/n2k/FieldDecode.h"

#include "protocol/core/ByteRead.h"
#include "protocol/core/DesktopErr.h"
#include "protocol/n2k/LibN2K.h"
#include "protocol/values/LittleEndianNumber.h"

#include <cstring>

namespace Velmora {

N2KNumberType n2kNumberType(uint16_t ddIndex, const LibN2KDD_s& dd)
{
    N2KNumberType type;
    // A format code past the end of the table reads as unsigned, so the table is never indexed
    // outside its bounds.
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
    // The read is settled again on every call. A caller that decodes one field many times can keep
    // an N2KBitsRead and use the inline form instead.
    decodeN2KBits(out, n2kBitsRead(bitLength, bitOffset), data, dataLength, markSpecial);
}

} // namespace Velmora
