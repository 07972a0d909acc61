#include "protocol/ktf/N2kCarrier.h"

#include "protocol/ktf/KtfCodec.h"

namespace Velmora {

N2KMsg n2kMsgOfCarrier(VelmBufView frame)
{
    // The empty message is all zeros; a failed decode leaves it so, and a
    // decoded one keeps zeros past its data.
    N2KMsg msg;
    decodeKtfN2kFrame(frame, msg);
    return msg;
}

} // namespace Velmora
