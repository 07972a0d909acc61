#pragma once
// Message kinds: their names, colours and groups, and the kind of a logged message.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "protocol/core/VelmBuf.h"

namespace Velmora {

// One-byte kind of a message or of its carrier.
enum MsgVariant : uint8_t {
    MV_UNKNOWN = 0x00,
    MV_TQR = 0x10,        // log tag element
    MV_N183 = 0x20,
    MV_KTF = 0x30,
    MV_REBOOT = 0x31,
    MV_KTFCTRL = 0x32,
    MV_KTFBAD = 0x33,     // frame failed the layout test
    MV_KTFXC = 0x34,      // frame with a bad checksum
    MV_KTFPART = 0x35,
    MV_JXCCMD = 0x40,
    MV_JXCDBG = 0x41,
    MV_JXCPRG = 0x42,
    MV_JXCBOOTB = 0x43,
    MV_JXCBOOTC = 0x44,
    MV_MDTCTL = 0x45,
    MV_MDTDATA = 0x46,
    MV_KTFFTDATA = 0x47,
    MV_JXCN183 = 0x48,    // JXC message from an encoded sentence
    MV_JXCRESERVED = 0x49, // the kind after the JXC kinds, unused so far: shown as a JXC message
    MV_N2K = 0x50,
    MV_BINARY = 0x60,
    MV_ASCII = 0x61,
    MV_CANPACKET = 0x70,  // from KTF 0x96
    MV_CANPACKET95 = 0x71, // from KTF 0x95
    MV_CANPACKET72 = 0x72,
    MV_HIDDEN = 0xFE,     // counted but never kept; has no name, colour or group
};

enum MsgVariantGroup : int {
    MVG_UNCLASSIFIED = 0,
    MVG_LOG_TAGS = 1,
    MVG_N183 = 2,
    MVG_KTF_JXC = 3,
    MVG_N2K = 4,
    MVG_CAN_PACKETS = 5,
    MVG_ASCII = 6,
    MVG_BINARY = 7,
};

// While set (always, from start-up) reboot and internal JXC kinds are typed as MV_HIDDEN.
extern std::atomic<bool> hideInternalMessages;

// Name of a kind; a sentence carrier adds "_KTFN183". Throws DesktopErr -193 for
// an unlisted kind (MV_HIDDEN included).
std::string MsgVariantToString(uint8_t content, uint8_t container);
// Display colour 0x00BBGGRR; throws DesktopErr -193 for an unlisted kind.
uint32_t MsgVariantToColour(uint8_t kind);
// Throws DesktopErr -193 for an unlisted kind (MV_KTFPART and MV_HIDDEN included).
MsgVariantGroup MsgVariantToGroup(uint8_t kind);
// The same without throwing: none for an unlisted kind.
std::optional<MsgVariantGroup> findMsgVariantGroup(uint8_t kind);

uint8_t ktfCommandToMsgVariant(uint8_t command);

// Kind of an element: the carrier's, the payload's, and scan flags for sentences.
struct ElementVariant {
    uint8_t container = 0;
    uint8_t content = 0;
    uint16_t flags = 0;

    ElementVariant() = default;
    explicit ElementVariant(uint8_t v) : container(v), content(v) {}
    ElementVariant(uint8_t v, uint16_t f) : container(v), content(v), flags(f) {}
    ElementVariant(uint8_t containerKind, uint8_t contentKind, uint16_t f)
        : container(containerKind), content(contentKind), flags(f)
    {
    }

    bool isHidden() const { return content == MV_HIDDEN; }
    // The content came inside another message: in an NMEA 2000 container
    // (a KTF message in PGN 126720, or the CAN packet of a 0x95 message), or
    // 6-bit encoded in a "!PVMQB" sentence.
    bool carriedInN2k() const { return container == MV_N2K && content != MV_N2K; }
    bool carriedInSentence() const { return container == MV_N183 && content != MV_N183; }
    MsgVariantGroup containerGroup() const { return MsgVariantToGroup(container); }
    MsgVariantGroup contentGroup() const { return MsgVariantToGroup(content); }
    // Throws as MsgVariantToString does; ask isHidden first.
    std::string name() const;

    friend bool operator==(const ElementVariant&, const ElementVariant&) = default;
};
static_assert(sizeof(ElementVariant) == 4);

// How a 0x95 CAN packet is typed: an NMEA 2000 container holding a CAN packet.
inline ElementVariant canPacket95Variant()
{
    return ElementVariant(MV_N2K, MV_CANPACKET95, 0);
}

// elementVariantOf for everything but a sentence that cannot be "!PVMQB".
ElementVariant elementVariantOfAny(const VelmBufView& bytes, bool isKtfFrame);

// Types an unframed KTF message (isKtfFrame) or a sentence, unwrapping the kind of
// a KTF message carried in PGN 126720 or 6-bit encoded in a "!PVMQB" sentence.
// Inline for a sentence that does not begin with '!', most of them: a plain
// one, without a call.
inline ElementVariant elementVariantOf(const VelmBufView& bytes, bool isKtfFrame)
{
    if (!isKtfFrame && (bytes.data == nullptr || bytes.length == 0 || bytes.data[0] != '!'))
        return ElementVariant(MV_N183);
    return elementVariantOfAny(bytes, isKtfFrame);
}

// The message inside a wrapped element into out (true); for an element that is not
// wrapped, or whose wrapping does not decode, out becomes a copy of bytes (false).
bool unwrapVariantPayload(ElementVariant variant, const VelmBuf& bytes, VelmBuf& out);

} // namespace Velmora
