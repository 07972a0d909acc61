// The element's NMEA 2000 message and its one-line description.
#include "document/TQRElement.h"
#include "protocol/ktf/KtfCodec.h"
#include "protocol/ktf/N2kCarrier.h"
#include "protocol/n2k/N2KFieldInfo.h"
#include "protocol/n2k/N2KMsg.h"
#include "protocol/values/ByteText.h"

namespace Velmora {

// Both decode the message the row shows: a "!PVMQB" sentence's characters are
// no carrier frame, the message it carries is.
bool TQRElement::decodeN2k(N2KMsg& out) const
{
    // An element that carries no message returns false with out untouched; one whose bytes do not
    // decode still returns true.
    if (!carriesN2k())
        return false;
    // Holds a sentence-carried message only for this call; the view into it is used before the
    // function returns.
    VelmBuf unwrapped;
    out = n2kMsgOfCarrier(shownMessageBytes(*this, unwrapped));
    return true;
}

bool decodeN2kHeader(const TQRElement& element, N2KMsg_s& out)
{
    if (!element.carriesN2k())
        return false;
    VelmBuf unwrapped;
    // decodeKtfN2kFrame returns 0 for a decoded frame, and any other result reads as false.
    return decodeKtfN2kFrame(shownMessageBytes(element, unwrapped), out) == 0;
}

VelmBufView shownMessageBytes(const TQRElement& element, VelmBuf& unwrapped)
{
    // Other elements are shown as their own bytes with no copy, and unwrapped stays as it was.
    if (!element.variant().carriedInSentence())
        return element.bytes();
    // The view points into the caller's buffer, so it stays valid only while unwrapped lives and
    // is not changed.
    element.unwrapPayload(unwrapped);
    return VelmBufView(unwrapped.data(), unwrapped.length());
}

bool viewN2kMessage(const TQRElement& element, VelmBuf& unwrapped, N2KMsgView& out)
{
    return element.carriesN2k() && viewKtfN2kFrame(shownMessageBytes(element, unwrapped), out) == 0;
}

std::string sentenceDescription(const uint8_t* bytes, uint64_t length)
{
    return escapedText(bytes, length);
}

std::string TQRElement::description() const
{
    uint8_t content = variant_.content;
    // Tags and sentences are described from their raw bytes; every other kind goes through
    // unwrapPayload first, which leaves payload empty when the element has no bytes.
    if (content == MV_TQR)
        return tagDescription(data_, length_);
    if (content == MV_N183)
        return sentenceDescription(data_, length_);
    VelmBuf payload;
    switch (content) {
    case MV_KTF:
        unwrapPayload(payload);
        return bytesToHexText(*payload.record(), "Raw Unrecognised KTF Data", " ");
    case MV_REBOOT:
    case MV_JXCCMD:
    case MV_JXCDBG:
    case MV_JXCPRG:
    case MV_JXCBOOTB:
    case MV_JXCBOOTC:
    case MV_JXCN183:
    case MV_BINARY:
        unwrapPayload(payload);
        return bytesToHexText(*payload.record(), "", " ");
    case MV_N2K:
        unwrapPayload(payload);
        return n2kSummaryText(n2kMsgOfCarrier(*payload.record()));
    case MV_ASCII:
        unwrapPayload(payload);
        return escapedText(payload.data(), payload.length());
    default:
        // Content kinds not listed in this switch, such as a CAN packet, fall to this text.
        return "Unknown Message....!";
    }
}

} // namespace Velmora
