/*
 * Chooses and builds the grid adapter for one log element. jxcWrapperInfoOf works out, from the
 * element's kind and bytes, what outer message carried the content. That is either an NMEA 2000
 * frame decoded for its addresses and PGN, or a sentence read for its talker and formatter.
 * makeElementGrid unwraps the payload, takes that record and switches on the content kind. The
 * record is passed to the adapters that show carrier columns.
 */
#include "adapters/ElementGridFactory.h"

#include "adapters/GroupFunctionGridAdapter.h"
#include "adapters/JxcMsgGridAdapter.h"
#include "adapters/KTF95MsgGridAdapter.h"
#include "adapters/KtfFTGridAdapter.h"
#include "adapters/MdtControlGridAdapter.h"
#include "adapters/MdtDataGridAdapter.h"
#include "adapters/N183MsgGridAdapter.h"
#include "adapters/N2KMsgGridAdapter.h"
#include "adapters/TQRElementGridAdapter.h"
#include "adapters/VelmBufGridAdapter.h"
#include "protocol/ktf/KtfCodec.h"
#include "protocol/ktf/MsgVariant.h"
#include "protocol/ktf/N2kCarrier.h"
#include "protocol/n2k/N2KMsg.h"

#include <memory>

namespace Velmora {

namespace {


VelmBuf bytesOf(const TQRElement& element)
{
    return VelmBuf(element.data(), element.length(), element.length());
}

// The sentence's talker and formatter: "P" and what follows up to the first
// ',', '*' or CR for a proprietary sentence, else two and three characters.
void readSentenceAddress(const uint8_t* bytes, size_t length, JxcWrapperInfo& info)
{
    // bytes[0] is the sentence's start character and is skipped. Example: "$PABCD,1" gives talker
    // "P" and formatter "ABCD", while "$GPGGA," gives "GP" and "GGA".
    if (length >= 2 && bytes[1] == 'P') {
        info.talker.assign(1, 'P');
        size_t end = 2;
        while (end < length && bytes[end] != ',' && bytes[end] != '*' && bytes[end] != '\r')
            ++end;
        info.formatter.assign(reinterpret_cast<const char*>(bytes) + 2, end - 2);
    } else if (length > 5) {
        // Two talker and three formatter characters follow the start character, hence the six-byte
        // minimum. Shorter input that is not proprietary leaves both empty.
        info.talker.assign(reinterpret_cast<const char*>(bytes) + 1, 2);
        info.formatter.assign(reinterpret_cast<const char*>(bytes) + 3, 3);
    }
}

} // namespace

JxcWrapperInfo jxcWrapperInfoOf(const TQRElement& element)
{
    JxcWrapperInfo info;
    const ElementVariant kind = element.variant();
    if (kind.carriedInN2k()) {
        VelmBuf bytes = bytesOf(element);
        N2KMsg_s carrier{};
        // A frame that fails to decode leaves isN2k false and the level count at its default, so
        // the carrier columns show empty text.
        if (decodeKtfN2kFrame(*bytes.record(), carrier) == 0) {
            info.isN2k = true;
            info.source = carrier.source;
            info.destination = carrier.destination;
            info.pgn = carrier.pgn;
            info.priority = carrier.priority;
            info.displayLevelCount = 2;
        }
    } else if (kind.carriedInSentence()) {
        info.isN183 = true;
        readSentenceAddress(element.data(), element.length(), info);
        info.payloadSize = element.length();
        info.displayLevelCount = 2;
    } else if (kind.container != kind.content && kind.content != MV_TQR && kind.content != MV_N2K
               && kind.content != MV_N183 && kind.content != MV_CANPACKET95) {
        // Content inside a container of a different kind gets one display level. The four kinds
        // excluded above are handled by adapters of their own below.
        info.displayLevelCount = 1;
    }
    return info;
}

GridPtr makeElementGrid(const TQRElement& element)
{
    VelmBuf payload;
    // A zero-length element is not unwrapped and keeps an empty payload.
    if (element.length() > 0)
        unwrapVariantPayload(element.variant(), bytesOf(element), payload);
    const JxcWrapperInfo wrapper = jxcWrapperInfoOf(element);

    switch (element.variant().content) {
    case MV_TQR:
        return std::make_shared<TQRElementGridAdapter>(payload, element);
    case MV_N183:
        return std::make_shared<N183MsgGridAdapter>(payload);
    case MV_JXCCMD:
    case MV_JXCDBG:
    case MV_JXCPRG:
    case MV_JXCBOOTB:
    case MV_JXCBOOTC:
    case MV_JXCN183:
    case MV_JXCRESERVED:
        // A wrapper that can be shown comes with the element's own bytes.
        if (wrapper.displayLevelCount == 2)
            return std::make_shared<JxcMsgGridAdapter>(payload, wrapper, bytesOf(element));
        return std::make_shared<JxcMsgGridAdapter>(payload, wrapper);
    case MV_MDTCTL:
        return std::make_shared<MdtControlGridAdapter>(payload, wrapper);
    case MV_MDTDATA:
        return std::make_shared<MdtDataGridAdapter>(payload, wrapper);
    case MV_KTFFTDATA:
        return std::make_shared<KtfFTGridAdapter>(payload, wrapper);
    case MV_N2K: {
        N2KMsg message = n2kMsgOfCarrier(*payload.record());
        // Group-function frames go to their own adapter, which decodes the payload bytes itself.
        // Every other PGN uses the parsed message.
        if (message.pgn() == kGroupFunctionPgn)
            return std::make_shared<GroupFunctionGridAdapter>(payload);
        return std::make_shared<N2KMsgGridAdapter>(message);
    }
    case MV_CANPACKET95:
        return std::make_shared<KTF95MsgGridAdapter>(payload);
    default:
        return std::make_shared<VelmBufGridAdapter>(payload);
    }
}

} // namespace Velmora
