/*
 * Checks how KTF kinds are named, coloured and grouped, and how command bytes map to kinds. It
 * also checks how elementVariantOf types raw bytes as a container kind, a content kind and fault
 * flags. KTF frames are typed directly or unwrapped from PGN 126720 after an 11 99 prefix, and
 * text is typed as NMEA 0183 sentences, including !PVMQB sentences that carry a KTF message.
 * Randomised rounds with fixed seeds check that the single-pass field readers for 0x95 and 0x93
 * agree with the per-field readers. The last tests check unwrapVariantPayload and the carrier
 * queries, and one test briefly turns off the global hideInternalMessages switch.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Format.h"
#include "protocol/core/DesktopErr.h"
#include "protocol/ktf/KtfCodec.h"
#include "protocol/ktf/MsgVariant.h"
#include "protocol/core/VelmBuf.h"
#include "tests/support/LogWriter.h"
#include "tests/support/Pvmqb.h"

using namespace Velmora;
using Velmora::Test::Bytes;
namespace fx = Velmora::Test;

namespace {

// Every kind with a name, and the colour and group each must show.
struct KindCase {
    uint8_t kind;
    const char* name;
    uint32_t colour;
    // Kind 0x35 is the only listed kind with -1. For it the group lookup must throw.
    int group;  // -1: none
};

// Three kinds, 0x70 to 0x72, share the name CANPACKET.
const KindCase kListed[] = {
    {0x00, "UNKNOWN", 0x00FFFF, 0},   {0x10, "TQR", 0x13458B, 1},       {0x20, "N183", 0x000000, 2},
    {0x30, "KTF", 0x6030B0, 3},       {0x31, "REBOOT", 0xA000A0, 3},    {0x32, "KTFCTRL", 0x000000, 3},
    {0x33, "KTFBAD", 0x0000FF, 3},    {0x34, "!KTFXC", 0x0000FF, 3},    {0x35, "KTFPart", 0x008CFF, -1},
    {0x40, "JXCCMD", 0x008000, 3},    {0x41, "JXCDBG", 0x008000, 3},    {0x42, "JXCPRG", 0x008000, 3},
    {0x43, "JXCBOOTB", 0x008000, 3},  {0x44, "JXCBOOTC", 0x008000, 3},  {0x45, "MDTCTL", 0xFF0000, 3},
    {0x46, "MDTDATA", 0x800000, 3},   {0x47, "KTFFTDATA", 0x008000, 3}, {0x48, "JXCN183", 0xA000A0, 3},
    {0x50, "N2K", 0x000000, 4},       {0x60, "BINARY", 0xD30094, 7},    {0x61, "ASCII", 0xD30094, 6},
    {0x70, "CANPACKET", 0x008CFF, 5}, {0x71, "CANPACKET", 0x008CFF, 5}, {0x72, "CANPACKET", 0x008CFF, 5},
};

// A linear search of kListed. It decides which of the 256 byte values the test of unlisted kinds
// walks over.
bool isListed(unsigned kind)
{
    for (const KindCase& c : kListed)
        if (c.kind == kind)
            return true;
    return false;
}

} // namespace

// With container MV_N2K every name is plain. With the container equal to the kind, only MV_N183
// gains the _KTFN183 suffix.
TEST(MsgVariantMaps, ListedKindsHaveTheirNamesColoursAndGroups)
{
    for (const KindCase& c : kListed) {
        SCOPED_TRACE(Velmora::format("kind {:02X}", c.kind));
        EXPECT_EQ(MsgVariantToString(c.kind, MV_N2K), c.name);
        EXPECT_EQ(MsgVariantToString(c.kind, c.kind), c.kind == MV_N183 ? std::string(c.name) + "_KTFN183" : c.name);
        EXPECT_EQ(MsgVariantToColour(c.kind), c.colour);
        if (c.group >= 0)
            EXPECT_EQ(MsgVariantToGroup(c.kind), c.group);
        else
            EXPECT_THROW(MsgVariantToGroup(c.kind), DesktopErr);
    }
}

// try/catch is used instead of EXPECT_THROW so that the error code, text and context can be
// checked. All three lookups use code -193. The group lookup alone checks the message field,
// "Variant Unrecognised", rather than what().
TEST(MsgVariantMaps, UnlistedKindsThrow)
{
    for (unsigned kind = 0; kind < 256; ++kind) {
        if (isListed(kind))
            continue;
        SCOPED_TRACE(Velmora::format("kind {:02X}", kind));
        const auto k = static_cast<uint8_t>(kind);
        try {
            MsgVariantToString(k, MV_N2K);
            ADD_FAILURE() << "no throw from MsgVariantToString";
        } catch (const DesktopErr& e) {
            EXPECT_EQ(e.code, -193);
            EXPECT_STREQ(e.what(), "MsgVariantToString unrecognised variant");
            EXPECT_EQ(e.context, "MsgVariantToString");
        }
        try {
            MsgVariantToColour(k);
            ADD_FAILURE() << "no throw from MsgVariantToColour";
        } catch (const DesktopErr& e) {
            EXPECT_EQ(e.code, -193);
            EXPECT_STREQ(e.what(), "MsgVariantToColour unrecognised variant");
            EXPECT_EQ(e.context, "MsgVariantToColour");
        }
        try {
            MsgVariantToGroup(k);
            ADD_FAILURE() << "no throw from MsgVariantToGroup";
        } catch (const DesktopErr& e) {
            EXPECT_EQ(e.code, -193);
            EXPECT_EQ(e.message, "Variant Unrecognised");
            EXPECT_EQ(e.context, "MsgVariantToGroup");
        }
    }
}

// A 0x20 container adds the suffix to any listed content, including 0x45, while a 0x50 container
// adds nothing. Content 0xFE is unlisted, so the lookup throws whatever the container.
TEST(MsgVariantMaps, SuffixDependsOnTheContainerOnly)
{
    EXPECT_EQ(MsgVariantToString(0x20, 0x20), "N183_KTFN183");
    EXPECT_EQ(MsgVariantToString(0x71, 0x50), "CANPACKET");
    EXPECT_EQ(MsgVariantToString(0x45, 0x20), "MDTCTL_KTFN183");
    EXPECT_THROW(MsgVariantToString(0xFE, 0x20), std::runtime_error);
}

// Every command not set below maps to MV_KTF. For example, 0x95 maps to 0x71, while 0x96 maps to
// 0x70.
TEST(MsgVariantMaps, CommandsMapToKinds)
{
    std::vector<uint8_t> want(256, MV_KTF);
    want[0x11] = 0x31;
    for (uint8_t c : {0x90, 0x91, 0x92, 0x93, 0x94, 0xD0})
        want[c] = 0x50;
    want[0x95] = 0x71;
    want[0x96] = 0x70;
    want[0xA0] = want[0xA1] = 0x40;
    want[0xA2] = 0x41;
    want[0xA3] = want[0xA4] = 0x42;
    want[0xA5] = want[0xA6] = 0x43;
    want[0xA7] = want[0xA8] = 0x44;
    want[0xA9] = 0x45;
    want[0xC0] = 0x46;
    want[0xC1] = 0x47;
    for (unsigned c = 0; c < 256; ++c)
        EXPECT_EQ(ktfCommandToMsgVariant(static_cast<uint8_t>(c)), want[c]) << Velmora::format("command {:02X}", c);
}

struct NameCase {
    ElementVariant variant;
    const char* name;
};

// Flags 2 and 3 both give N183XC, and 12 and 28 both give N183BadChar. Flags 1 and 8 keep the
// plain suffixed name. ElementVariant(0x33) takes the single kind as both container and content.
TEST(ElementVariantName, SentenceFlagsNameTheFault)
{
    const NameCase cases[] = {
        {ElementVariant(0x20, 0x20, 2), "N183XC"},
        {ElementVariant(0x20, 0x20, 3), "N183XC"},
        {ElementVariant(0x20, 0x20, 12), "N183BadChar"},
        {ElementVariant(0x20, 0x20, 28), "N183BadChar"},
        {ElementVariant(0x20, 0x20, 1), "N183_KTFN183"},
        {ElementVariant(0x20, 0x20, 8), "N183_KTFN183"},
        {ElementVariant(0x20, 0x48, 0), "JXCN183_KTFN183"},
        {ElementVariant(0x50, 0x71, 0), "CANPACKET"},
        {ElementVariant(0x33), "KTFBAD"},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(c.variant.name(), c.name);
}

// A hidden element still has a container, so its container group resolves (0x44 gives
// MVG_KTF_JXC). Asking for its name or content group throws. The default ElementVariant equals the
// all-zero triple.
TEST(ElementVariantName, HiddenElementsAreToldApart)
{
    const ElementVariant hidden(0x44, MV_HIDDEN, 0);
    EXPECT_TRUE(hidden.isHidden());
    EXPECT_FALSE(ElementVariant(0x44).isHidden());
    EXPECT_THROW(hidden.name(), std::runtime_error);
    EXPECT_THROW(hidden.contentGroup(), DesktopErr);
    EXPECT_EQ(hidden.containerGroup(), MVG_KTF_JXC);
    EXPECT_EQ(ElementVariant(), ElementVariant(0, 0, 0));
}

namespace {

// Types bytes held in a buffer of exactly their size, so a read past them is caught.
ElementVariant typeOf(const Bytes& bytes, bool isKtfFrame)
{
    VelmBuf exact(bytes.data(), bytes.size(), bytes.size());
    return elementVariantOf(*exact.record(), isKtfFrame);
}
// Text is always typed with isKtfFrame false, so it is read as a sentence.
ElementVariant typeOf(const std::string& text) { return typeOf(Bytes(text.begin(), text.end()), false); }

std::string kinds(const ElementVariant& v)
{
    // Container and content print as two hex digits and flags in decimal, as in {50, 40, 0}.
    return Velmora::format("{{{:02X}, {:02X}, {}}}", v.container, v.content, v.flags);
}

const fx::CanHeader kWrapper{126720, 0x23, 0x05, 3, false};

// A KTF message carried in PGN 126720 behind the 11 99 prefix.
Bytes wrapped94(const Bytes& inner) { return fx::ktf94(kWrapper, fx::concat({{0x11, 0x99}, inner})); }

// Command 0xA0 maps to kind 0x40, so unwrapping this message from a carrier gives content 0x40.
const Bytes kJxcCommand = fx::ktfMessage(0xA0, {0x01, 0x02, 0x03, 0x04});

struct TypeCase {
    const char* what;
    Bytes bytes;
    bool isKtfFrame;
    const char* kinds;
};

} // namespace

// Unwrapping happens only for PGN 126720, only after the exact 11 99 prefix, and only when a
// command byte follows. Anything else keeps the plain {50, 50}. A payload of 224 bytes still
// unwraps but 225 does not, and 0x95 packets never unwrap. Internal commands such as 0xA7, 0xA2
// and 0x11 keep their container kind but show content FE. An empty message is typed KTFBAD.
TEST(ElementVariantOf, KtfFrames)
{
    const Bytes can95 = fx::ktf95(100, {60928, 0x10, 0xFF, 6, false}, {1, 2, 3, 4, 5, 6, 7, 8});
    Bytes data(1, 0x11);
    const TypeCase cases[] = {
        {"CAN packet 0x95", can95, true, "{50, 71, 0}"},
        {"CAN packet 0x96", fx::ktfMessage(0x96, {1, 2}), true, "{70, 70, 0}"},
        {"JXC command", kJxcCommand, true, "{40, 40, 0}"},
        {"hidden JXC boot", fx::ktfMessage(0xA7, {1}), true, "{44, FE, 0}"},
        {"hidden JXC debug", fx::ktfMessage(0xA2, {1}), true, "{41, FE, 0}"},
        {"hidden reboot", fx::ktfMessage(0x11, {}), true, "{31, FE, 0}"},
        {"MDT control", fx::ktfMessage(0xA9, {1}), true, "{45, 45, 0}"},
        {"KTF-FT data", fx::ktfMessage(0xC1, {1}), true, "{47, 47, 0}"},
        {"other command", fx::ktfMessage(0x12, {1}), true, "{30, 30, 0}"},
        {"plain NMEA 2000", fx::ktf94({127250, 1, 255, 2, false}, {1, 2, 3}), true, "{50, 50, 0}"},
        {"JXC in 126720 by 0x94", wrapped94(kJxcCommand), true, "{50, 40, 0}"},
        {"JXC in 126720 by 0x92", fx::ktf92(kWrapper, {0x11, 0x99, 0xA0, 0x00}), true, "{50, 40, 0}"},
        {"JXC in 126720 by 0x93", fx::ktf93(kWrapper, 5, {0x11, 0x99, 0xA9, 0x00}), true, "{50, 45, 0}"},
        {"MDT data in 126720 by 0xD0", fx::ktfD0(kWrapper, 5, {0x11, 0x99, 0xC0, 0x00}), true, "{50, 46, 0}"},
        {"hidden kind in 126720", wrapped94(fx::ktfMessage(0xA7, {1})), true, "{50, FE, 0}"},
        {"CAN packet in 126720", wrapped94(can95), true, "{50, 71, 0}"},
        {"126720 with only the prefix", wrapped94({}), true, "{50, 50, 0}"},
        {"126720 with one byte", fx::ktf94(kWrapper, {0x11}), true, "{50, 50, 0}"},
        {"126720 with another prefix", fx::ktf94(kWrapper, {0x11, 0x98, 0xA0}), true, "{50, 50, 0}"},
        {"126720 with more data than a PGN holds", fx::ktfD0(kWrapper, 5, fx::concat({{0x11, 0x99, 0xA0}, Bytes(222, 0)})),
         true, "{50, 50, 0}"},
        {"126720 with as much data as a PGN holds", fx::ktfD0(kWrapper, 5, fx::concat({{0x11, 0x99, 0xA0}, Bytes(221, 0)})),
         true, "{50, 40, 0}"},
        {"another PGN with the prefix", fx::ktf94({126721, 1, 255, 3, false}, {0x11, 0x99, 0xA0}), true, "{50, 50, 0}"},
        {"0x95 never unwraps", fx::ktf95(1, kWrapper, {0x11, 0x99, 0xA0}), true, "{50, 71, 0}"},
        {"empty message", {}, true, "{33, 33, 0}"},
        {"command byte only", {0x94}, true, "{50, 50, 0}"},
    };
    for (const TypeCase& c : cases)
        EXPECT_EQ(kinds(typeOf(c.bytes, c.isKtfFrame)), c.kinds) << c.what;
}

namespace {

// Random bytes of up to maxLength, most of them begun by `command`.
Bytes randomMessage(std::mt19937& rng, size_t maxLength, uint8_t command)
{
    // The length is uniform in 0 to maxLength. The first byte is forced to the command in three of
    // four non-empty draws, so some messages start with other bytes.
    Bytes m(std::uniform_int_distribution<size_t>(0, maxLength)(rng));
    for (auto& b : m)
        b = static_cast<uint8_t>(rng());
    if (!m.empty() && rng() % 4 != 0)
        m[0] = command;
    return m;
}

} // namespace

// The fields a load reads of a 0x95 CAN packet in one go are what the readers
// of each field, the layout check and the typing say of it.
TEST(ElementVariantOf, CanPacketFieldsReadAtOnceAgreeWithTheReadersOfEachField)
{
    // The fixed seed makes failures repeat. readKtf95 must succeed exactly when the first byte is
    // 0x95 and validateKtfFrame returns 0. The final count guards against too few of the 4000
    // rounds reaching the comparisons.
    std::mt19937 rng(95);
    int read = 0;
    for (int round = 0; round < 4000; ++round) {
        const Bytes m = randomMessage(rng, 20, 0x95);
        SCOPED_TRACE(Velmora::format("message of {} bytes, command {:02X}", m.size(), m.empty() ? 0 : m[0]));
        const VelmBufView view(m.data(), m.size());
        Ktf95Fields f;
        const bool expected = !m.empty() && m[0] == 0x95 && validateKtfFrame(view) == 0;
        ASSERT_EQ(readKtf95(view, f), expected);
        if (!expected)
            continue;
        ++read;
        const KtfCarrierFields carrier = ktfCarrierFields(view);
        EXPECT_EQ(f.pgn, carrier.pgn);
        EXPECT_EQ(f.source, carrier.source);
        EXPECT_EQ(f.time, ktf95Time(view));
        EXPECT_EQ(f.transmitted, ktf95Direction(view));
        EXPECT_TRUE(elementVariantOf(view, true) == canPacket95Variant());
    }
    EXPECT_GT(read, 1000);
}

// The same for a 0x93 carrier: what the load reads of it in one go is what the
// layout check, the typing and the carrier fields say, and any carrier of PGN
// 126720 (which may hold a KTF message) is left to the typing.
TEST(ElementVariantOf, PlainCarrierFieldsReadAtOnceAgreeWithTheReadersOfEachField)
{
    std::mt19937 rng(93);
    int read = 0;
    int wrapperPgn = 0;
    for (int round = 0; round < 6000; ++round) {
        Bytes m = randomMessage(rng, 24, 0x93);
        // Mostly lengths that agree, so that the layout often holds.
        if (m.size() >= 13 && rng() % 2 == 0) {
            // Keeps m[12] within the bytes after index 12 and sets m[1] to m[12] + 11, or one more
            // in one draw of eight. The off-by-one draws let the layout check fail on purpose.
            m[12] = static_cast<uint8_t>(std::uniform_int_distribution<size_t>(0, m.size() - 13)(rng));
            m[1] = static_cast<uint8_t>(m[12] + 11 + (rng() % 8 == 0 ? 1 : 0));
        }
        // PGN 126720 (0x1EF00) now and then.
        if (m.size() >= 6 && rng() % 5 == 0) {
            m[3] = 0x00;
            m[4] = 0xEF;
            // Keeps m[5]'s upper six bits and sets its low two to 01. With 00 and EF before it,
            // the little-endian PGN field reads 0x1EF00.
            m[5] = static_cast<uint8_t>((m[5] & 0xFC) | 0x01);
        }
        SCOPED_TRACE(Velmora::format("message of {} bytes, command {:02X}", m.size(), m.empty() ? 0 : m[0]));
        const VelmBufView view(m.data(), m.size());
        Ktf93Fields f;
        const bool layoutHolds = !m.empty() && m[0] == 0x93 && validateKtfFrame(view) == 0;
        const bool wrapper = layoutHolds && ktfCarrierPgn(view) == kKtfWrapperPgn;
        wrapperPgn += wrapper ? 1 : 0;
        // readKtf93 refuses carriers of PGN 126720 even when their layout holds, since those may
        // hold a wrapped message. The later count checks that more than 100 such carriers came up.
        ASSERT_EQ(readKtf93(view, f), layoutHolds && !wrapper);
        if (!layoutHolds || wrapper)
            continue;
        ++read;
        const KtfCarrierFields carrier = ktfCarrierFields(view);
        EXPECT_EQ(f.pgn, carrier.pgn);
        EXPECT_EQ(f.source, carrier.source);
        // Every 0x93 carrier that passes must report a device time equal to the one the
        // single-pass reader found.
        EXPECT_TRUE(carrier.hasDeviceTime);
        EXPECT_EQ(f.deviceTime, carrier.deviceTime);
        EXPECT_FALSE(isKtfWrapper(carrier.pgn, carrier.payload));
        EXPECT_TRUE(elementVariantOf(view, true) == ElementVariant(MV_N2K));
    }
    EXPECT_GT(read, 500);
    EXPECT_GT(wrapperPgn, 100);
}

// Each prefix lives in a buffer of exactly its length, so any read past the cut is caught. Zero
// bytes give KTFBAD. Only the complete message unwraps to {50, 40}, and every partial cut stays
// plain NMEA 2000.
TEST(ElementVariantOf, EveryCutOfAWrappedMessageIsReadSafely)
{
    const Bytes whole = wrapped94(kJxcCommand);
    for (size_t n = 0; n <= whole.size(); ++n) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
        const ElementVariant v = typeOf(cut, true);
        EXPECT_EQ(kinds(v), n == 0 ? "{33, 33, 0}" : n == whole.size() ? "{50, 40, 0}" : "{50, 50, 0}") << n;
    }
}

TEST(ElementVariantOf, Sentences)
{
    std::string badSum = fx::pvmqbSentence(kJxcCommand);
    // Flipping a character of the encoded sentence between '0' and '1' breaks the zero sum of its
    // bytes. That gives flags 2 and the name N183XC.
    badSum[11] = badSum[11] == '0' ? '1' : '0';
    // A !PVMQB sentence takes its content kind from the carried message. An empty or missing
    // payload, or one that does not sum to zero, sets flags 2. No bytes at all give a plain
    // sentence with flags 0.
    const TypeCase cases[] = {
        {"plain sentence", fx::bytesOf(fx::nmeaSentence("$GPGLL,1")), false, "{20, 20, 0}"},
        {"JXC command", fx::bytesOf(fx::pvmqbSentence(kJxcCommand)), false, "{20, 48, 0}"},
        {"JXC command without line end", fx::bytesOf(fx::pvmqbSentence(kJxcCommand, true, "")), false, "{20, 48, 0}"},
        {"MDT control", fx::bytesOf(fx::pvmqbSentence(fx::ktfMessage(0xA9, {1}))), false, "{20, 45, 0}"},
        {"hidden JXC", fx::bytesOf(fx::pvmqbSentence(fx::ktfMessage(0xA3, {1}))), false, "{20, FE, 0}"},
        {"CAN packet", fx::bytesOf(fx::pvmqbSentence(fx::ktf95(1, kWrapper, {1}))), false, "{20, 71, 0}"},
        {"bytes that do not sum to zero", fx::bytesOf(badSum), false, "{20, 20, 2}"},
        {"only a checksum byte", fx::bytesOf(fx::pvmqbSentence({})), false, "{20, 20, 2}"},
        {"empty payload", fx::bytesOf("!PVMQB,1,1,*00\r\n"), false, "{20, 20, 2}"},
        {"prefix only", fx::bytesOf("!PVMQB,1,1,"), false, "{20, 20, 2}"},
        {"no bytes", {}, false, "{20, 20, 0}"},
    };
    for (const TypeCase& c : cases)
        EXPECT_EQ(kinds(typeOf(c.bytes, c.isKtfFrame)), c.kinds) << c.what;
    EXPECT_EQ(typeOf(badSum).name(), "N183XC");
}

TEST(ElementVariantOf, InternalKindsShowWhenNotHidden)
{
    // Switched off only for the two typings and switched back on before any check. The other tests
    // here expect internal kinds to show content FE.
    hideInternalMessages = false;
    const ElementVariant boot = typeOf(fx::ktfMessage(0xA7, {1}), true);
    const ElementVariant reboot = typeOf(fx::ktfMessage(0x11, {}), true);
    hideInternalMessages = true;
    EXPECT_EQ(kinds(boot), "{44, 44, 0}");
    EXPECT_EQ(kinds(reboot), "{31, 31, 0}");
}

namespace {

struct UnwrapCase {
    const char* what;
    Bytes bytes;
    bool isKtfFrame;
    bool unwrapped;
    Bytes payload;  // when unwrapped; else the bytes themselves
};

} // namespace

// out already holds 0xEE, and after the call it must hold exactly the payload or the copy. Each
// call therefore replaces out's contents rather than appending. For MDT data in 0xD0 the payload
// is the bytes after the 11 99 prefix.
TEST(UnwrapVariantPayload, GivesTheInnerMessageOfWrappedKinds)
{
    const Bytes can95 = fx::ktf95(7, {60928, 0x10, 0xFF, 6, false}, {1, 2, 3});
    const Bytes mdt = fx::ktfMessage(0xA9, {9, 8});
    const UnwrapCase cases[] = {
        {"JXC in 126720", wrapped94(kJxcCommand), true, true, kJxcCommand},
        {"MDT data in 0xD0", fx::ktfD0(kWrapper, 5, {0x11, 0x99, 0xC0, 0x00}), true, true, {0xC0, 0x00}},
        {"CAN packet in 126720", wrapped94(can95), true, true, can95},
        {"plain CAN packet", can95, true, false, {}},
        {"plain NMEA 2000", fx::ktf94({127250, 1, 255, 2, false}, {1, 2, 3}), true, false, {}},
        {"JXC by itself", kJxcCommand, true, false, {}},
        {"JXC in a sentence", fx::bytesOf(fx::pvmqbSentence(kJxcCommand)), false, true, kJxcCommand},
        {"MDT control in a sentence", fx::bytesOf(fx::pvmqbSentence(mdt)), false, true, mdt},
        {"CAN packet in a sentence", fx::bytesOf(fx::pvmqbSentence(can95)), false, true, can95},
        {"plain sentence", fx::bytesOf(fx::nmeaSentence("$GPGLL,1")), false, false, {}},
    };
    for (const UnwrapCase& c : cases) {
        SCOPED_TRACE(c.what);
        VelmBuf bytes(c.bytes.data(), c.bytes.size(), c.bytes.size());
        const ElementVariant v = elementVariantOf(*bytes.record(), c.isKtfFrame);
        VelmBuf out(4);
        out.push(0xEE);
        EXPECT_EQ(unwrapVariantPayload(v, bytes, out), c.unwrapped);
        const Bytes want = c.unwrapped ? c.payload : c.bytes;
        EXPECT_EQ(Bytes(out.data(), out.data() + out.length()), want);
    }
}

// When the variant claims a wrapped message but the bytes hold none, the call returns false and
// copies the bytes unchanged. The same out is reused, and each call replaces what it held, so
// empty input leaves it empty.
TEST(UnwrapVariantPayload, AKindThatNoLongerMatchesItsBytesGivesACopy)
{
    // A variant claiming a wrapped message over bytes that hold none.
    const Bytes plain = fx::ktf94({127250, 1, 255, 2, false}, {1, 2, 3});
    VelmBuf bytes(plain.data(), plain.size(), plain.size());
    VelmBuf out;
    EXPECT_FALSE(unwrapVariantPayload(ElementVariant(0x50, 0x40, 0), bytes, out));
    EXPECT_EQ(Bytes(out.data(), out.data() + out.length()), plain);
    const Bytes text = fx::bytesOf("$GPGLL,1*00\r\n");
    VelmBuf sentence(text.data(), text.size(), text.size());
    EXPECT_FALSE(unwrapVariantPayload(ElementVariant(0x20, 0x48, 0), sentence, out));
    EXPECT_EQ(Bytes(out.data(), out.data() + out.length()), text);
    VelmBuf empty;
    EXPECT_FALSE(unwrapVariantPayload(ElementVariant(0x20, 0x48, 0), empty, out));
    EXPECT_EQ(out.length(), 0u);
}

// carriedInN2k holds for content unwrapped from PGN 126720 and for plain 0x95 packets, whose
// container is 0x50. carriedInSentence holds only for content taken from a !PVMQB sentence. Plain
// NMEA 2000, a bare JXC command and a plain sentence give false for both.
TEST(ElementVariantCarrier, TellsWhatTheContentCameIn)
{
    const Bytes can95 = fx::ktf95(7, {60928, 0x10, 0xFF, 6, false}, {1, 2, 3});
    struct CarrierCase {
        const char* what;
        Bytes bytes;
        bool isKtfFrame;
        bool inN2k;
        bool inSentence;
    };
    const CarrierCase cases[] = {
        {"JXC in 126720", wrapped94(kJxcCommand), true, true, false},
        {"CAN packet in 126720", wrapped94(can95), true, true, false},
        {"plain CAN packet", can95, true, true, false},
        {"plain NMEA 2000", fx::ktf94({127250, 1, 255, 2, false}, {1, 2, 3}), true, false, false},
        {"JXC by itself", kJxcCommand, true, false, false},
        {"JXC in a sentence", fx::bytesOf(fx::pvmqbSentence(kJxcCommand)), false, false, true},
        {"CAN packet in a sentence", fx::bytesOf(fx::pvmqbSentence(can95)), false, false, true},
        {"plain sentence", fx::bytesOf(fx::nmeaSentence("$GPGLL,1")), false, false, false},
    };
    for (const CarrierCase& c : cases) {
        SCOPED_TRACE(c.what);
        VelmBuf bytes(c.bytes.data(), c.bytes.size(), c.bytes.size());
        const ElementVariant v = elementVariantOf(*bytes.record(), c.isKtfFrame);
        EXPECT_EQ(v.carriedInN2k(), c.inN2k);
        EXPECT_EQ(v.carriedInSentence(), c.inSentence);
    }
}
