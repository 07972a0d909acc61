/*
 * Checks the maps from a one-byte message kind to its name, colour and group, the map from a
 * command byte to a kind, and how ElementVariant names and groups an element. The kListed table
 * drives the positive test, and the same table picks the complement: every other byte value from 0
 * to 255 must throw from all three maps. The name and colour maps must throw a plain
 * runtime_error, while the group map throws a DesktopErr.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Format.h"
#include "protocol/DesktopErr.h"
#include "protocol/MsgVariant.h"
#include "protocol/VelmBuf.h"

using namespace Velmora;

namespace {

// Every kind with a name, and the colour and group each must show.
struct KindCase {
    uint8_t kind;
    const char* name;
    uint32_t colour;
    int group;  // -1: none
};

// Kinds 0x70 to 0x72 share the name "CANPACKET". Kind 0x35 has group -1, so its group lookup is
// expected to throw even though it has a name and a colour.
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

// A linear search of kListed; UnlistedKindsThrow uses it to skip the named kinds.
bool isListed(unsigned kind)
{
    for (const KindCase& c : kListed)
        if (c.kind == kind)
            return true;
    return false;
}

} // namespace

TEST(MsgVariantMaps, ListedKindsHaveTheirNamesColoursAndGroups)
{
    for (const KindCase& c : kListed) {
        SCOPED_TRACE(Velmora::format("kind {:02X}", c.kind));
        // With MV_N2K as the container no suffix is added. When a kind is its own container, only
        // MV_N183 gains "_KTFN183".
        EXPECT_EQ(MsgVariantToString(c.kind, MV_N2K), c.name);
        EXPECT_EQ(MsgVariantToString(c.kind, c.kind), c.kind == MV_N183 ? std::string(c.name) + "_KTFN183" : c.name);
        EXPECT_EQ(MsgVariantToColour(c.kind), c.colour);
        if (c.group >= 0)
            EXPECT_EQ(MsgVariantToGroup(c.kind), c.group);
        else
            EXPECT_THROW(MsgVariantToGroup(c.kind), DesktopErr);
    }
}

TEST(MsgVariantMaps, UnlistedKindsThrow)
{
    for (unsigned kind = 0; kind < 256; ++kind) {
        if (isListed(kind))
            continue;
        SCOPED_TRACE(Velmora::format("kind {:02X}", kind));
        const auto k = static_cast<uint8_t>(kind);
        // The DesktopErr handler comes first so that a DesktopErr counts as a failure. Only some
        // other runtime_error passes, and then its message is checked.
        try {
            MsgVariantToString(k, MV_N2K);
            ADD_FAILURE() << "no throw from MsgVariantToString";
        } catch (const DesktopErr&) {
            ADD_FAILURE() << "MsgVariantToString must throw a plain runtime_error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "MsgVariantToString unrecognised variant");
        }
        try {
            MsgVariantToColour(k);
            ADD_FAILURE() << "no throw from MsgVariantToColour";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "MsgVariantToColour unrecognised variant");
        }
        // The group map reports an unknown kind through DesktopErr, whose code, message and
        // context are all checked.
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

// The suffix follows the container, not the kind. Kind 0x45 inside container 0x20 gains it, while
// 0x71 inside 0x50 does not, and an unknown kind still throws inside 0x20.
TEST(MsgVariantMaps, SuffixDependsOnTheContainerOnly)
{
    EXPECT_EQ(MsgVariantToString(0x20, 0x20), "N183_KTFN183");
    EXPECT_EQ(MsgVariantToString(0x71, 0x50), "CANPACKET");
    EXPECT_EQ(MsgVariantToString(0x45, 0x20), "MDTCTL_KTFN183");
    EXPECT_THROW(MsgVariantToString(0xFE, 0x20), std::runtime_error);
}

TEST(MsgVariantMaps, CommandsMapToKinds)
{
    // Every command byte not set below is expected to map to MV_KTF. For example, 0x95 gives 0x71
    // and 0x96 gives 0x70.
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

// Only the third argument changes the name of a 0x20 element. The values 2 and 3 give "N183XC", 12
// and 28 give "N183BadChar", and 1 and 8 give the plain name.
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

// A content of MV_HIDDEN makes name() and contentGroup() throw, yet the container 0x44 still
// yields its group.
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
