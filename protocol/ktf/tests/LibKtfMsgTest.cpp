/*
 * Checks the generated message library. findKtfLibraryMessage looks an entry up by id and part,
 * and each entry owns a run of consecutive fields in libKtfFieldTable whose sizes come from the
 * field type table. A visible flag marks some entries. The tests compare the search with a linear
 * scan, pin the visible set and the table sizes, and walk every entry to check order, id
 * composition and field offsets. They also spot-check a few layouts by id.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "protocol/ktf/LibKtfFieldType.h"
#include "protocol/ktf/LibKtfMsg.h"

using namespace Velmora;

namespace {

// Collects the data type codes of a message's fields in field order, for comparing layouts and for
// gathering the types in use.
std::vector<uint32_t> fieldTypes(const LibKtfMsg_s& m)
{
    std::vector<uint32_t> types;
    for (uint32_t i = 0; i < m.fieldCount; ++i)
        types.push_back(m.fields[i].dataType);
    return types;
}

TEST(LibKtfMsg, SearchFindsPartsAndRefusesAbsentKeys)
{
    const LibKtfMsg_s* sixth = findKtfLibraryMessage(0xA041, 6);
    ASSERT_NE(sixth, nullptr);
    EXPECT_STREQ(sixth->symbol, "ddProductInfoN2K");
    EXPECT_EQ(sixth->part, 6u);
    // Parts are numbered from 1; this message has six, so both 7 and 0 find nothing.
    EXPECT_EQ(findKtfLibraryMessage(0xA041, 7), nullptr);
    EXPECT_EQ(findKtfLibraryMessage(0xA041, 0), nullptr);

    const LibKtfMsg_s* hw = findKtfLibraryMessage(0xA010, 1);
    ASSERT_NE(hw, nullptr);
    EXPECT_STREQ(hw->symbol, "ddHardwareInfo");

    // The first and the last record, and keys beside them.
    ASSERT_NE(findKtfLibraryMessage(0x11FF, 1), nullptr);
    EXPECT_STREQ(findKtfLibraryMessage(0x11FF, 1)->symbol, "ddBootV3ConnectReBoot");
    ASSERT_NE(findKtfLibraryMessage(0xFFFF, 1), nullptr);
    EXPECT_STREQ(findKtfLibraryMessage(0xFFFF, 1)->symbol, "ddLastEnum");
    // Keys just below the first entry, past the last entry's only part, and outside 16 bits must
    // all miss rather than land on a neighbour.
    EXPECT_EQ(findKtfLibraryMessage(0x0000, 1), nullptr);
    EXPECT_EQ(findKtfLibraryMessage(0x11FE, 1), nullptr);
    EXPECT_EQ(findKtfLibraryMessage(0xFFFF, 2), nullptr);
    EXPECT_EQ(findKtfLibraryMessage(0xFFFFFFFF, 1), nullptr);
}

TEST(LibKtfMsg, SearchAgreesWithALinearScanForEveryIdAndPart)
{
    // The id runs one past 0xFFFF and the part from 0 to 7, so lookups just beyond every entry are
    // tried too; the scan keeps the last match, which is the only one while keys are unique.
    for (uint32_t id = 0; id <= 0x10000; ++id) {
        for (unsigned part = 0; part <= 7; ++part) {
            const LibKtfMsg_s* expected = nullptr;
            for (size_t i = 0; i < libKtfMsgTableSize; ++i)
                if (libKtfMsgTable[i].id == id && libKtfMsgTable[i].part == part)
                    expected = &libKtfMsgTable[i];
            // Below 0xA000, absent keys are tried only where the low byte is 0xFF; every present
            // key is still compared.
            if (expected == nullptr && (id & 0xFF) != 0xFF && id < 0xA000)
                continue; // nothing lies there; keeps the scan short
            ASSERT_EQ(findKtfLibraryMessage(id, static_cast<uint8_t>(part)), expected)
                << std::hex << id << " part " << part;
        }
    }
}

TEST(LibKtfMsg, VisibleEntriesAreTheGatewayMessagesForTheUser)
{
    // (id, part) of every visible entry.
    std::set<std::pair<uint32_t, uint32_t>> expected;
    for (uint32_t id : {0xA000, 0xA001, 0xA002, 0xA010, 0xA011, 0xA012, 0xA013, 0xA014, 0xA015, 0xA016, 0xA017,
                        0xA018, 0xA019, 0xA01A, 0xA040, 0xA042, 0xA043, 0xA044, 0xA045, 0xA046, 0xA047, 0xA04A,
                        0xA04B, 0xA04C, 0xA04D, 0xA04E, 0xA060, 0xA061, 0xA062, 0xA0F0, 0xA0F1, 0xA0F2, 0xA0F3,
                        0xA0F4, 0xA0F5, 0xA100, 0xA101, 0xA102, 0xA110, 0xA111, 0xA112, 0xA113, 0xA114, 0xA115,
                        0xA116, 0xA117, 0xA118, 0xA119, 0xA11A, 0xA140, 0xA141, 0xA142, 0xA143, 0xA144, 0xA145,
                        0xA146, 0xA147, 0xA148, 0xA149, 0xA14A, 0xA14B, 0xA14C, 0xA14D, 0xA14E, 0xA14F, 0xA160,
                        0xA161, 0xA162, 0xA200, 0xA201, 0xA202, 0xA203, 0xA204, 0xA220, 0xFFFF})
        expected.insert({id, 1});
    for (uint32_t part = 1; part <= 6; ++part)
        expected.insert({0xA041, part});
    for (uint32_t part = 1; part <= 2; ++part) {
        expected.insert({0xA048, part});
        expected.insert({0xA04F, part});
    }
    for (uint32_t part = 1; part <= 4; ++part)
        expected.insert({0xA049, part});
    // 75 single-part ids, six parts of 0xA041, two each of 0xA048 and 0xA04F, and four of 0xA049
    // make 89.
    ASSERT_EQ(expected.size(), 89u);

    std::set<std::pair<uint32_t, uint32_t>> visible;
    size_t hidden = 0;
    for (size_t i = 0; i < libKtfMsgTableSize; ++i) {
        const LibKtfMsg_s& m = libKtfMsgTable[i];
        if (m.visible)
            visible.insert({m.id, m.part});
        else
            ++hidden;
    }
    EXPECT_EQ(visible, expected);
    EXPECT_EQ(hidden, 125u);
    EXPECT_EQ(libKtfMsgTableSize, 214u);

    // Command forms carry "PG" after the symbol of their response.
    EXPECT_STREQ(findKtfLibraryMessage(0xA14B, 1)->symbol, "ddActivatePGNEnableListsPG");
    EXPECT_STREQ(findKtfLibraryMessage(0xA04B, 1)->symbol, "ddActivatePGNEnableLists");
    EXPECT_STREQ(findKtfLibraryMessage(0xA170, 1)->symbol, "ddJigLidMicroswitchPG");
    EXPECT_STREQ(findKtfLibraryMessage(0xA1A0, 1)->symbol, "ddStandaloneBitePG");
    EXPECT_EQ(findKtfLibraryMessage(0xA1A0, 1)->visible, 0u);
    EXPECT_STREQ(findKtfLibraryMessage(0xC0FF, 1)->symbol, "ddMDTDataBlock");
    EXPECT_STREQ(findKtfLibraryMessage(0xC112, 1)->symbol, "ddKtfFT_XoffAck");
}

TEST(LibKtfMsg, EntriesAreSortedAndHoldTheirOwnContiguousFields)
{
    size_t nextField = 0;
    for (size_t i = 0; i < libKtfMsgTableSize; ++i) {
        const LibKtfMsg_s& m = libKtfMsgTable[i];
        SCOPED_TRACE(m.symbol);
        if (i > 0) {
            const LibKtfMsg_s& prev = libKtfMsgTable[i - 1];
            // Strict ordering on (id, part) also rules out duplicate keys.
            EXPECT_TRUE(prev.id < m.id || (prev.id == m.id && prev.part < m.part));
        }
        // The id is the command byte shifted up by eight with the message id byte below it;
        // command 0xA0 and byte 0x10 give 0xA010.
        EXPECT_EQ(m.id, m.command << 8 | m.messageIdByte);
        EXPECT_EQ(m.messageId, m.messageIdByte);
        EXPECT_GE(m.fieldCount, 1u);
        // The fields of consecutive entries follow each other without gaps, so nextField is where
        // this entry's run must start, and at the end it must equal the field table size.
        ASSERT_EQ(m.fields, &libKtfFieldTable[nextField]);
        EXPECT_EQ(m.firstField, nextField);
        uint32_t offset = 0;
        for (uint32_t f = 0; f < m.fieldCount; ++f) {
            const LibKtfField_s& d = m.fields[f];
            EXPECT_EQ(d.index, f);
            EXPECT_EQ(d.ordinal, nextField + f);
            EXPECT_EQ(d.messageId, m.id);
            // Offsets are the running sum of the sizes before each field. For 0xA010 the ten types
            // checked below are two bytes each except type 25, which is four, so the payload ends
            // at 9 × 2 + 4 = 22.
            EXPECT_EQ(d.payloadOffset, offset);
            const LibKtfFieldType_s* type = findKtfFieldType(d.dataType);
            ASSERT_NE(type, nullptr);
            EXPECT_LT(d.dataType, uint32_t(KtfFieldTypeCode::Null));
            EXPECT_EQ(d.size, type->size) << d.symbol;
            EXPECT_NE(std::string(d.shortName), "");
            // A field with a repeat count is a one-byte count, and the fields it covers may not
            // run past the last field. In 0xA012 the count at field 0 covers fields 1 and 2: 0 + 2
            // ≤ 3 − 1.
            if (d.repeatCount > 0) {
                EXPECT_EQ(d.size, 1) << "a group count is one byte";
                EXPECT_LE(f + uint32_t(d.repeatCount), m.fieldCount - 1);
            }
            offset += d.size;
        }
        EXPECT_EQ(m.payloadBytes, offset);
        nextField += m.fieldCount;
    }
    EXPECT_EQ(nextField, libKtfFieldTableSize);
}

TEST(LibKtfMsg, EntriesWithoutFieldsHoldOnePlaceholder)
{
    struct Case {
        uint32_t id;
        const char* name;
    } cases[] = {
        {0xA000, "<no field>"},    // a response without payload
        {0xA110, "<no field>"},    // a read command
        {0x11FF, "<not defined>"}, // a plain KTF message
        {0xC0FF, "<not defined>"},
        {0xFFFF, "<not defined>"},
    };
    // Entries with no payload still hold one one-byte placeholder field, so the field count is
    // never zero; the placeholder's short name differs between the two kinds listed.
    for (const Case& c : cases) {
        const LibKtfMsg_s* m = findKtfLibraryMessage(c.id, 1);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->fieldCount, 1u) << m->symbol;
        EXPECT_STREQ(m->fields[0].shortName, c.name);
        EXPECT_EQ(m->fields[0].size, 1);
    }
}

TEST(LibKtfMsg, HardwareInfoAndPortBaudConfigurationHaveTheirLayouts)
{
    const LibKtfMsg_s* hw = findKtfLibraryMessage(0xA010, 1);
    ASSERT_NE(hw, nullptr);
    EXPECT_EQ(fieldTypes(*hw), (std::vector<uint32_t>{19, 21, 22, 20, 21, 22, 19, 25, 31, 32}));
    EXPECT_STREQ(hw->fields[0].symbol, "A010_01");
    EXPECT_STREQ(hw->fields[9].symbol, "A010_10");

    const LibKtfMsg_s* baud = findKtfLibraryMessage(0xA012, 1);
    ASSERT_NE(baud, nullptr);
    ASSERT_EQ(baud->fieldCount, 3u);
    EXPECT_EQ(baud->fields[0].size, 1);
    // The first field is a one-byte count covering the two fields after it.
    EXPECT_EQ(baud->fields[0].repeatCount, 2);
    EXPECT_EQ(baud->fields[1].repeatCount, 0);
    EXPECT_EQ(baud->fields[2].repeatCount, 0);
}

TEST(LibKtfMsg, VisibleEntriesUseEveryFieldDataType)
{
    std::set<uint32_t> used;
    for (size_t i = 0; i < libKtfMsgTableSize; ++i)
        if (libKtfMsgTable[i].visible)
            for (uint32_t t : fieldTypes(libKtfMsgTable[i]))
                used.insert(t);
    // Every type code below Null must appear in at least one visible entry, so an unused type
    // fails here.
    for (uint32_t t = 0; t < KtfFieldTypeCode::Null; ++t)
        EXPECT_EQ(used.count(t), 1u) << "type " << t;
}

} // namespace
