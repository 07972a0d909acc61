#include "protocol/ktf/MsgVariant.h"

#include <array>
#include <map>

#include "protocol/core/DesktopErr.h"
#include "protocol/ktf/KtfCodec.h"
#include "protocol/core/KtfCommand.h"
#include "protocol/n183/N183Scan.h"

namespace Velmora {

std::atomic<bool> hideInternalMessages{true};

namespace {

struct KindRow {
    uint8_t kind;
    const char* name;
    uint32_t colour;
    int group;  // -1: none
};

constexpr KindRow kKinds[] = {
    {0x00, "UNKNOWN", 0x00FFFF, 0},
    {0x10, "TQR", 0x13458B, 1},
    {0x20, "N183", 0x000000, 2},
    {0x30, "KTF", 0x6030B0, 3},
    {0x31, "REBOOT", 0xA000A0, 3},
    {0x32, "KTFCTRL", 0x000000, 3},
    {0x33, "KTFBAD", 0x0000FF, 3},
    {0x34, "!KTFXC", 0x0000FF, 3},
    {0x35, "KTFPart", 0x008CFF, -1},
    {0x40, "JXCCMD", 0x008000, 3},
    {0x41, "JXCDBG", 0x008000, 3},
    {0x42, "JXCPRG", 0x008000, 3},
    {0x43, "JXCBOOTB", 0x008000, 3},
    {0x44, "JXCBOOTC", 0x008000, 3},
    {0x45, "MDTCTL", 0xFF0000, 3},
    {0x46, "MDTDATA", 0x800000, 3},
    {0x47, "KTFFTDATA", 0x008000, 3},
    {0x48, "JXCN183", 0xA000A0, 3},
    {0x50, "N2K", 0x000000, 4},
    {0x60, "BINARY", 0xD30094, 7},
    {0x61, "ASCII", 0xD30094, 6},
    {0x70, "CANPACKET", 0x008CFF, 5},
    {0x71, "CANPACKET", 0x008CFF, 5},
    {0x72, "CANPACKET", 0x008CFF, 5},
};

const std::map<uint8_t, std::string>& nameTable()
{
    static const std::map<uint8_t, std::string> table = [] {
        std::map<uint8_t, std::string> t;
        for (const KindRow& r : kKinds)
            t.emplace(r.kind, r.name);
        return t;
    }();
    return table;
}

const std::map<uint8_t, uint32_t>& colourTable()
{
    static const std::map<uint8_t, uint32_t> table = [] {
        std::map<uint8_t, uint32_t> t;
        for (const KindRow& r : kKinds)
            t.emplace(r.kind, r.colour);
        return t;
    }();
    return table;
}

const std::map<uint8_t, MsgVariantGroup>& groupTable()
{
    static const std::map<uint8_t, MsgVariantGroup> table = [] {
        std::map<uint8_t, MsgVariantGroup> t;
        for (const KindRow& r : kKinds)
            if (r.group >= 0)
                t.emplace(r.kind, static_cast<MsgVariantGroup>(r.group));
        return t;
    }();
    return table;
}

constexpr uint8_t commandVariant(uint8_t command)
{
    namespace C = KtfCommand;
    switch (command) {
    case C::Reboot: return MV_REBOOT;
    case C::N2k90: case C::N2k91: case C::N2kWithSource: case C::N2kWithTime: case C::N2kToSend:
    case C::N2kReassembled: return MV_N2K;
    case C::CanPacket: return MV_CANPACKET95;
    case C::CanPacket96: return MV_CANPACKET;
    case C::JxcResponse: case C::JxcCommand: return MV_JXCCMD;
    case C::JxcDebugResponse: return MV_JXCDBG;
    case C::JxcProgramResponse: case C::JxcProgramCommand: return MV_JXCPRG;
    case C::JxcBootBResponse: case C::JxcBootBCommand: return MV_JXCBOOTB;
    case C::JxcBootCResponse: case C::JxcBootCCommand: return MV_JXCBOOTC;
    case C::MdtControl: return MV_MDTCTL;
    case C::MdtDataBlock: return MV_MDTDATA;
    case C::FileTransfer: return MV_KTFFTDATA;
    default: return MV_KTF;
    }
}

// The kind of every command, looked up rather than switched on: a load types
// every KTF message by it.
constexpr auto kCommandVariants = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned c = 0; c < 256; ++c)
        t[c] = commandVariant(static_cast<uint8_t>(c));
    return t;
}();

bool isInternalKind(uint8_t kind)
{
    return kind == MV_REBOOT || (kind >= MV_JXCDBG && kind <= MV_JXCBOOTC);
}

// The payload of a KTF message carried in PGN 126720 after its 11 99 prefix, or
// false when the message is no such carrier. The embedded message needs at least
// its command byte. Read in place: the payload lies in bytes.
bool wrappedKtfPayload(const VelmBufView& bytes, const uint8_t*& payload, size_t& payloadLength)
{
    if (bytes.length == 0 || kCommandVariants[bytes.data[0]] != MV_N2K)
        return false;
    // The view takes its PGN from the carrier fields: any other PGN, most
    // messages, is told without checking the whole layout first.
    if (ktfCarrierPgn(bytes) != kKtfWrapperPgn)
        return false;
    N2KMsgView n2k{};
    if (viewKtfN2kFrame(bytes, n2k) != 0 || n2k.dataLength > kN2kMaxDataLength)
        return false;
    if (n2k.dataLength < kKtfWrapperPrefixLength + 1 ||
        !isKtfWrapper(n2k.pgn, std::span<const uint8_t>(n2k.data, n2k.dataLength)))
        return false;
    payload = n2k.data + kKtfWrapperPrefixLength;
    payloadLength = n2k.dataLength - kKtfWrapperPrefixLength;
    return true;
}

// The kind of the message a "!PVMQB" sentence encodes, or the decoding
// failure flag. Out of line: its buffer would weigh on every other call.
[[gnu::noinline]] void typePvmqbSentence(const char* text, size_t length, ElementVariant& v)
{
    VelmBuf decoded(400);
    if (decodePvmqbPayload(text, length, *decoded.record())) {
        const uint8_t kind = kCommandVariants[decoded.data()[0]];
        v.content = kind == MV_JXCCMD ? uint8_t{MV_JXCN183} : kind;
    } else {
        v.flags = 2;
    }
}

} // namespace

std::string MsgVariantToString(uint8_t content, uint8_t container)
{
    const auto& table = nameTable();
    const auto it = table.find(content);
    if (it == table.end())
        throw DesktopErr(ErrCode::EmptyOrUnrecognised, "MsgVariantToString unrecognised variant", "MsgVariantToString");
    if (container == MV_N183)
        return it->second + "_KTFN183";
    return it->second;
}

uint32_t MsgVariantToColour(uint8_t kind)
{
    const auto& table = colourTable();
    const auto it = table.find(kind);
    if (it == table.end())
        throw DesktopErr(ErrCode::EmptyOrUnrecognised, "MsgVariantToColour unrecognised variant", "MsgVariantToColour");
    return it->second;
}

MsgVariantGroup MsgVariantToGroup(uint8_t kind)
{
    const std::optional<MsgVariantGroup> group = findMsgVariantGroup(kind);
    if (!group)
        throw DesktopErr(ErrCode::EmptyOrUnrecognised, "Variant Unrecognised", "MsgVariantToGroup");
    return *group;
}

std::optional<MsgVariantGroup> findMsgVariantGroup(uint8_t kind)
{
    const auto& table = groupTable();
    const auto it = table.find(kind);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

uint8_t ktfCommandToMsgVariant(uint8_t command)
{
    return kCommandVariants[command];
}

std::string ElementVariant::name() const
{
    if (content == MV_N183 && (flags & 2) != 0)
        return "N183XC";
    if ((flags & (4 | 16)) != 0)
        return "N183BadChar";
    return MsgVariantToString(content, container);
}

namespace {

// Reboot and internal JXC kinds become MV_HIDDEN while they are hidden.
ElementVariant hiddenIfInternal(ElementVariant v)
{
    if (isInternalKind(v.content) && hideInternalMessages.load(std::memory_order_relaxed))
        v.content = MV_HIDDEN;
    return v;
}

} // namespace

ElementVariant elementVariantOfAny(const VelmBufView& bytes, bool isKtfFrame)
{
    if (!isKtfFrame) {
        // Only a "!PVMQB" sentence, which begins with '!', holds a message of
        // another kind.
        const char* text = reinterpret_cast<const char*>(bytes.data);
        ElementVariant v(MV_N183);
        if (text != nullptr && bytes.length > 0 && text[0] == '!' && isPvmqbSentence(text, bytes.length)) {
            typePvmqbSentence(text, bytes.length, v);
            v = hiddenIfInternal(v);
        }
        return v;
    }
    // A message without even a command byte cannot be typed by it.
    if (bytes.length == 0 || bytes.data == nullptr)
        return ElementVariant(MV_KTFBAD);
    const uint8_t kind = ktfCommandToMsgVariant(bytes.data[0]);
    if (kind == MV_N2K) {
        // The PGN first, inline: most carriers are not the wrapper's.
        ElementVariant v(MV_N2K);
        const uint8_t* payload = nullptr;
        size_t payloadLength = 0;
        if (ktfCarrierPgn(bytes) == kKtfWrapperPgn && wrappedKtfPayload(bytes, payload, payloadLength)) {
            v.content = ktfCommandToMsgVariant(payload[0]);
            v = hiddenIfInternal(v);
        }
        return v;
    }
    if (kind == MV_CANPACKET95)
        return canPacket95Variant();
    return hiddenIfInternal(ElementVariant(kind));
}

bool unwrapVariantPayload(ElementVariant variant, const VelmBuf& bytes, VelmBuf& out)
{
    out.clear();
    if (variant.container != variant.content) {
        if (variant.container == MV_N2K) {
            // Only a carrier of PGN 126720 with the 11 99 prefix holds a message; a
            // plain 0x95 CAN packet is typed {N2K, CANPACKET} and is not wrapped.
            const uint8_t* payload = nullptr;
            size_t payloadLength = 0;
            if (wrappedKtfPayload(*bytes.record(), payload, payloadLength)) {
                out.append(payload, payloadLength);
                return true;
            }
        } else if (variant.container == MV_N183) {
            VelmBuf decoded(300);
            const char* text = reinterpret_cast<const char*>(bytes.data());
            if (decodePvmqbPayload(text, bytes.length(), *decoded.record())) {
                out.append(decoded.data(), decoded.length());
                return true;
            }
        }
    }
    out.assign(bytes);
    return false;
}

} // namespace Velmora
