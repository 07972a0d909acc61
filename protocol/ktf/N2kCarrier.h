#pragma once
// An NMEA 2000 message decoded from the KTF carrier it travels in.
#include "protocol/core/VelmBuf.h"
#include "protocol/n2k/N2KMsg.h"

namespace Velmora {

// Decodes a carrier frame (0x92, 0x93, 0x94, 0x95, 0xD0); anything else, or
// inconsistent lengths, gives an empty message. Never throws.
N2KMsg n2kMsgOfCarrier(VelmBufView frame);

} // namespace Velmora
