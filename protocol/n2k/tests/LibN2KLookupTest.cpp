// Lookups and handles of the NMEA 2000 catalogue.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "protocol/n2k/LibN2K.h"
#include "protocol/n2k/LibN2K_Enum.h"
#include "protocol/n2k/N2KDictionary.h"

using namespace Velmora;

namespace {

// Straightforward oracle: the first record whose covered range holds the PGN,
// else the undefined record by block.
uint8_t linearPgnIndex(uint32_t pgn)
{
    // Walks the records in table order and returns the first one whose range covers pgn, so an
    // earlier record wins wherever ranges overlap.
    for (size_t i = 0; i < libN2KPgnTableSize; ++i) {
        const LibN2KPgn_s& rec = libN2KPgnTable[i];
        const uint32_t classWidths[4] = {0, 255, 4095, 65535};
        // The top two bits of flagsA choose how many PGNs past its own a record covers: none, 255,
        // 4095 or 65535. For example, 126208 with 255 covers 126208 to 126463.
        uint32_t width = classWidths[(rec.flagsA >> 6) & 3];
        // Two records have widths that no class gives: PGN 2 reaches 59391, and 61440 reaches
        // 65239. These are the edges checked in the boundary test.
        if (rec.pgn == 2)
            width = 59389;
        else if (rec.pgn == 61440)
            width = 3799;
        // Comparing pgn >= rec.pgn first keeps the unsigned subtraction from wrapping.
        if (pgn >= rec.pgn && pgn - rec.pgn <= width)
            return static_cast<uint8_t>(i);
    }
    // A PGN that no record covers falls back by block. PGNs within 26 of a listed start, such as
    // 126976 to 127002, get record 1; everything else gets record 0.
    const uint32_t fastBlocks[] = {126976, 127232, 127488, 127744, 128256, 128512, 129024,
                                   129280, 129536, 129792, 130048, 130304, 130560};
    for (uint32_t start : fastBlocks)
        if (pgn >= start && pgn <= start + 26)
            return 1;
    return 0;
}

// Finds the record for an exact PGN. If there is none, it fails the test and returns 0, so the
// caller's own check still runs.
uint8_t indexOfPgn(uint32_t pgn)
{
    for (size_t i = 0; i < libN2KPgnTableSize; ++i)
        if (libN2KPgnTable[i].pgn == pgn)
            return static_cast<uint8_t>(i);
    ADD_FAILURE() << "no record for " << pgn;
    return 0;
}

TEST(LibN2KLookup, PgnIndexAgreesWithLinearSearchForEveryPgn)
{
    unsigned mismatches = 0;
    // Covers every 18-bit PGN, from 0 through 0x3FFFF.
    for (uint32_t pgn = 0; pgn <= 0x3FFFF; ++pgn) {
        const uint8_t expected = linearPgnIndex(pgn);
        const uint8_t got = pgnTableIndex(pgn);
        // Only the first ten mismatches are printed, but the count still includes them all.
        if (got != expected && ++mismatches <= 10) {
            ADD_FAILURE() << "PGN " << pgn << ": bisection " << int(got) << ", linear " << int(expected);
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(LibN2KLookup, PgnIndexAtRangeBoundaries)
{
    struct Case {
        uint32_t pgn;
        uint32_t recordPgn; // PGN of the expected record
    };
    // Each PGN sits on a range edge, checking the last covered and first uncovered values. For
    // example, 65239 still maps to 61440, 65240 has its own record and 65241 falls to record 0.
    // 0xFFFFFFFF shows that numbers beyond 18 bits also reach record 0.
    const Case cases[] = {
        {0, 0},           {1, 1},           {2, 2},           {59391, 2},       {59392, 59392},
        {59647, 59392},   {59648, 0},       {61440, 61440},   {65239, 61440},   {65240, 65240},
        {65241, 0},       {65280, 65280},   {65300, 65280},   {65535, 65280},   {65536, 0},
        {126208, 126208}, {126300, 126208}, {126463, 126208}, {126464, 126464}, {126720, 126720},
        {126975, 126720}, {126976, 1},      {127000, 1},      {127002, 1},      {127003, 0},
        {128000, 128000}, {128010, 0},      {128026, 0},      {128780, 128780}, {128794, 0},
        {130586, 130586}, {130587, 0},      {130600, 0},      {130816, 130816}, {131071, 130816},
        {131072, 0},      {0x3FFFF, 0},     {0xFFFFFFFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pgn);
        EXPECT_EQ(pgnTableIndex(c.pgn), indexOfPgn(c.recordPgn));
        // findPgnDefinition returns a record even for undefined PGNs, and it must agree with
        // pgnTableIndex.
        const LibN2KPgn_s* def = findPgnDefinition(c.pgn);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->pgn, c.recordPgn);
    }
}

TEST(LibN2KLookup, UndefinedPgnReadsAsUnknown)
{
    // PGN 0 lands on record 0, the unknown record, which has no fields and counts as single-frame.
    const N2KPgnInfo info(0);
    EXPECT_STREQ(info.name(), "Unknown PGN");
    EXPECT_FALSE(info.isKnown());
    EXPECT_EQ(info.fieldCount(), 0u);
    EXPECT_TRUE(info.isSingleFrame());

    // 127000 lies in the first fallback block, so it gets record 1. That record is still unknown
    // but multi-frame, and pgn() reports the number asked for.
    const N2KPgnInfo fast(127000);
    EXPECT_STREQ(fast.name(), "Unknown PGN");
    EXPECT_FALSE(fast.isKnown());
    EXPECT_FALSE(fast.isSingleFrame());
    EXPECT_EQ(fast.pgn(), 127000u);

    // Default construction reads as PGN 0 on record 0.
    const N2KPgnInfo byDefault;
    EXPECT_EQ(byDefault.pgn(), 0u);
    EXPECT_EQ(byDefault.definition(), &libN2KPgnTable[0]);
}

TEST(LibN2KLookup, RangedPgnKeepsItsOwnNumber)
{
    // The range of record 126208 covers 126300, yet pgn() keeps 126300.
    const N2KPgnInfo info(126300);
    EXPECT_TRUE(info.isKnown());
    EXPECT_EQ(info.pgn(), 126300u);
    EXPECT_EQ(info.definition()->pgn, 126208u);
    EXPECT_STREQ(info.name(), "NMEA - Request group function");
    EXPECT_FALSE(info.isSingleFrame());
}

TEST(LibN2KLookup, FieldCountsOfEveryPgn)
{
    // PGN and number of fields of every record after the two pseudo-PGNs, as
    // the catalogue data lists them.
    const std::pair<uint32_t, uint32_t> counts[] = {
        {2, 1}, {59392, 4}, {59904, 1}, {60160, 2}, {60416, 5}, {60928, 10}, {61184, 4}, {61440, 1}, {65240, 11},
        {65280, 4}, {126208, 7}, {126464, 2}, {126720, 4}, {126983, 21}, {126984, 12}, {126985, 12}, {126986, 15},
        {126987, 14}, {126988, 13}, {126992, 5}, {126993, 6}, {126996, 8}, {126998, 3}, {127233, 18}, {127237, 18},
        {127245, 6}, {127250, 6}, {127251, 3}, {127252, 3}, {127257, 5}, {127258, 6}, {127488, 5}, {127489, 14},
        {127490, 8}, {127491, 10}, {127493, 7}, {127494, 13}, {127495, 16}, {127496, 4}, {127497, 5}, {127498, 4},
        {127500, 8}, {127501, 29}, {127502, 29}, {127503, 12}, {127504, 12}, {127505, 5}, {127506, 8}, {127507, 8},
        {127508, 5}, {127509, 6}, {127510, 11}, {127511, 8}, {127512, 4}, {127513, 10}, {127514, 6}, {127744, 4},
        {127745, 4}, {127746, 4}, {127747, 5}, {127748, 5}, {127749, 5}, {127750, 8}, {127751, 5}, {128000, 3},
        {128001, 5}, {128002, 7}, {128003, 7}, {128006, 9}, {128007, 6}, {128008, 6}, {128259, 6}, {128267, 4},
        {128275, 4}, {128520, 17}, {128538, 32}, {128768, 6}, {128769, 6}, {128776, 14}, {128777, 10}, {128778, 7},
        {128780, 6}, {128792, 1}, {128793, 1}, {129025, 2}, {129026, 6}, {129027, 4}, {129028, 7}, {129029, 18},
        {129033, 3}, {129038, 20}, {129039, 23}, {129040, 27}, {129041, 23}, {129044, 5}, {129045, 10}, {129283, 6},
        {129284, 15}, {129285, 13}, {129291, 6}, {129301, 5}, {129302, 10}, {129538, 11}, {129539, 7}, {129540, 11},
        {129541, 14}, {129542, 8}, {129545, 10}, {129546, 5}, {129547, 8}, {129549, 11}, {129550, 7}, {129551, 14},
        {129556, 14}, {129792, 12}, {129793, 14}, {129794, 21}, {129795, 12}, {129796, 9}, {129797, 8},
        {129798, 17}, {129799, 6}, {129800, 7}, {129801, 11}, {129802, 7}, {129803, 22}, {129804, 14}, {129805, 10},
        {129806, 23}, {129807, 19}, {129808, 22}, {129809, 7}, {129810, 17}, {129811, 1}, {129812, 1}, {129813, 1},
        {129814, 1}, {129815, 1}, {129816, 1}, {130052, 15}, {130053, 15}, {130054, 5}, {130060, 8}, {130061, 11},
        {130064, 12}, {130065, 9}, {130066, 12}, {130067, 9}, {130068, 7}, {130069, 9}, {130070, 7}, {130071, 6},
        {130072, 5}, {130073, 7}, {130074, 9}, {130306, 5}, {130310, 5}, {130311, 6}, {130312, 6}, {130313, 6},
        {130314, 5}, {130315, 5}, {130316, 5}, {130320, 11}, {130321, 10}, {130322, 13}, {130323, 15}, {130324, 18},
        {130329, 1}, {130330, 12}, {130560, 6}, {130561, 14}, {130562, 12}, {130563, 18}, {130564, 5}, {130565, 8},
        {130566, 5}, {130567, 23}, {130568, 1}, {130569, 17}, {130570, 17}, {130571, 12}, {130572, 9}, {130573, 13},
        {130574, 5}, {130575, 1}, {130576, 3}, {130577, 10}, {130578, 6}, {130579, 6}, {130580, 4}, {130581, 5},
        {130582, 7}, {130583, 5}, {130584, 7}, {130585, 5}, {130586, 13}, {130816, 4},
    };
    // Records 0 and 1 are the fallback records, so the list must name every other record exactly
    // once.
    ASSERT_EQ(std::size(counts), libN2KPgnTableSize - 2);
    for (const auto& [pgn, count] : counts)
        EXPECT_EQ(N2KPgnInfo(pgn).fieldCount(), count) << pgn;
}

TEST(LibN2KLookup, FieldRefsOfAPgn)
{
    const N2KPgnInfo info(127488);
    // Field 0 of 127488 is its instance key; field 1 is not a key.
    const N2KFieldRef instance = info.field(0);
    EXPECT_TRUE(instance.isValid());
    EXPECT_EQ(instance.index(), 0);
    EXPECT_TRUE(instance.isInstanceField());
    EXPECT_FALSE(instance.isTypeField());
    EXPECT_FALSE(info.field(1).isInstanceField());

    const N2KPgnInfo wind(130306);
    // In 130306, field 3 is the type key and not an instance.
    EXPECT_TRUE(wind.field(3).isTypeField());
    EXPECT_FALSE(wind.field(3).isInstanceField());

    // Past the end of the field table: an invalid ref on field definition 0.
    const N2KPgnInfo last(130816);
    // An out-of-table index stays in the ref, and field() points at libN2KFieldTable[0] rather
    // than null.
    const N2KFieldRef beyond = last.field(255);
    EXPECT_FALSE(beyond.isValid());
    EXPECT_EQ(beyond.field(), &libN2KFieldTable[0]);
    EXPECT_EQ(beyond.index(), 255);
}

TEST(LibN2KLookup, SetPgnDropsTheKeyFieldsOfThePreviousPgn)
{
    N2KPgnInfo info(127488);
    EXPECT_TRUE(info.field(0).isInstanceField());
    // setPgn recomputes the key flags: after the switch to 129025, none of its fields keeps the
    // instance flag that 127488 had.
    EXPECT_TRUE(info.setPgn(129025));
    for (uint8_t i = 0; i < info.fieldCount(); ++i) {
        EXPECT_FALSE(info.field(i).isInstanceField());
        EXPECT_FALSE(info.field(i).isTypeField());
    }
    // An undefined PGN makes setPgn return false. The known 127505 afterwards has an instance key
    // at field 0 and a type key at field 1.
    EXPECT_FALSE(info.setPgn(65241));
    EXPECT_TRUE(info.setPgn(127505));
    EXPECT_TRUE(info.field(0).isInstanceField());
    EXPECT_TRUE(info.field(1).isTypeField());
}

TEST(LibN2KLookup, PositionRapidUpdateFields)
{
    const N2KPgnInfo info(129025);
    ASSERT_EQ(info.fieldCount(), 2u);
    const char* names[] = {"Latitude", "Longitude"};
    for (uint8_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const N2KFieldRef ref = info.field(i);
        EXPECT_STREQ(ref.name(), names[i]);
        EXPECT_EQ(ref.bitLength(), 32);
        // Latitude starts at bit 0 and longitude at bit 32, on DD entries 22 and 23, each with a
        // resolution of 10^-7 degree.
        EXPECT_EQ(ref.field()->bitOffset, 32 * i);
        const N2KDDRef dd = ref.ddRef();
        EXPECT_EQ(dd.index(), 22 + i);
        EXPECT_EQ(dd.formatCode(), N2KFormat::Int32);
        EXPECT_STREQ(dd.format()->shortName, "int32");
        EXPECT_EQ(dd.dd()->resolutionExponent, -7);
        EXPECT_EQ(dd.dd()->resolutionMultiplier, 1);
        EXPECT_EQ(dd.dd()->unitCategory, UnitCategory::Degree);
    }
}

// Published layouts of well-known PGNs and the DD entries their fields land on.
TEST(LibN2KLookup, FieldsOfWellKnownPgns)
{
    // kAny marks an offset or DD index that a case leaves unchecked.
    constexpr int kAny = -1;
    struct Case {
        uint32_t pgn;
        uint8_t field;
        const char* name;
        uint16_t bits;
        int offset;
        int ddIndex;
        uint32_t format;
        UnitCategory category;
        int exponent;
    };
    using U = UnitCategory;
    // The 129029 latitude and longitude are 64 bits at bits 56 and 120 with exponent -16. The same
    // names in 129038 and 130074 are 32 bits with exponent -7, so each field reaches its own DD
    // entry.
    const Case cases[] = {
        {126720, 0, "Manufacturer Code", 11, 0, N2KDD::ManufacturerCode, N2KFormat::Bit, U::None, 0},
        {126720, 1, "Reserved", 2, 11, N2KDD::ReservedField, N2KFormat::Bit, U::None, 0},
        {126720, 3, "Data", 1768, 16, N2KDD::BinaryBitField, N2KFormat::Bit, U::None, 0},
        {129812, 0, "Data", 0xFFFF, 0, N2KDD::BinaryBitField, N2KFormat::Bit, U::None, 0},
        {127501, 1, "Indicator1", 2, 8, N2KDD::GenericStatusPair, N2KFormat::Bit, U::None, 0},
        {126998, 0, "Installation Description #1", 0xFFFF, 0, N2KDD::GenericNameStringShort,
         N2KFormat::Ch8Or16, U::None, 0},
        {126996, 2, "Model ID", 256, 32, N2KDD::FixedAsciiString, N2KFormat::Char8, U::None, 0},
        {129808, 2, "DSC Message Address", 40, 16, N2KDD::DscAddress, N2KFormat::Char8, U::None, 0},
        {129029, 3, "Latitude", 64, 56, 64, N2KFormat::Int64, U::Degree, -16},
        {129029, 4, "Longitude", 64, 120, 65, N2KFormat::Int64, U::Degree, -16},
        {129029, 16, "Reference Station ID", 12, 348, kAny, N2KFormat::Bit, U::None, 0},
        {129038, 4, "Latitude", 32, kAny, 106, N2KFormat::Int32, U::Degree, -7},
        {130074, 7, "WP Latitude", 32, kAny, 202, N2KFormat::Int32, U::Degree, -7},
        {127513, 8, "Peukert Exponent", 8, 48, N2KDD::PeukertExponent, N2KFormat::Uint8, U::PeukertExp, -3},
        {130567, 19, "System High Pressure", 16, 112, N2KDD::WatermakerPressure, N2KFormat::Uint16,
         U::KiloPascal, 0},
        {128267, 1, "Depth", 32, 8, kAny, N2KFormat::Uint32, U::Metre, -2},
        {130312, 3, "Actual Temperature", 16, 24, kAny, N2KFormat::Uint16, U::Kelvin, -2},
        {129026, 3, "COG", 16, 16, kAny, N2KFormat::Uint16, U::Radian, -4},
        {129026, 4, "SOG", 16, 32, kAny, N2KFormat::Uint16, U::MetrePerSecond, -2},
        {126992, 3, "Date", 16, 16, kAny, N2KFormat::Uint16, U::Date, 0},
        {126992, 4, "Time", 32, 32, kAny, N2KFormat::Uint32, U::Second, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pgn << " field " << int(c.field));
        const N2KPgnInfo info(c.pgn);
        // The ASSERT stops a case before field() is called past the field count.
        ASSERT_LT(c.field, info.fieldCount());
        const N2KFieldRef ref = info.field(c.field);
        EXPECT_STREQ(ref.name(), c.name);
        EXPECT_EQ(ref.bitLength(), c.bits);
        if (c.offset != kAny) {
            EXPECT_EQ(ref.field()->bitOffset, c.offset);
        }
        const N2KDDRef dd = ref.ddRef();
        if (c.ddIndex != kAny) {
            EXPECT_EQ(dd.index(), c.ddIndex);
        }
        EXPECT_EQ(dd.formatCode(), c.format);
        EXPECT_EQ(dd.dd()->unitCategory, c.category);
        EXPECT_EQ(dd.dd()->resolutionExponent, c.exponent);
    }
}

TEST(LibN2KLookup, RepeatedSetOfGnssPositionData)
{
    const LibN2KPgn_s* def = findPgnDefinition(129029);
    ASSERT_NE(def, nullptr);
    // The repeated set is recorded on fields[15], with setSize 3 and repeatCountField 14. Field
    // number 14, found by number rather than by index, is Reference Stations.
    EXPECT_EQ(def->fields[15].setSize, 3u);
    EXPECT_EQ(def->fields[15].repeatCountField, 14);
    EXPECT_STREQ(findFieldByNumber(def, 14)->name, "Reference Stations");
}

TEST(LibN2KLookup, EnumerationOfAnEntryBeyondIndex246UsesItsDdNumber)
{
    // Temperature sources are allocated past index 246, where DD numbers run ahead.
    const N2KPgnInfo info(130312);
    const N2KDDRef source = info.field(2).ddRef();
    // From index 247 on, the DD number is the index plus 3. Enumeration lookups must therefore
    // pass ddNumber, because the index would query a different DD.
    ASSERT_GE(source.index(), 247);
    EXPECT_EQ(source.dd()->ddNumber, source.index() + 3u);
    const LibN2KEnum_s* sea = findDdEnumValue(source.dd()->ddNumber, 0);
    ASSERT_NE(sea, nullptr);
    EXPECT_STREQ(sea->description, "Sea Temperature");
}

TEST(LibN2KLookup, VesselHeadingAndRateOfTurnResolutions)
{
    const N2KPgnInfo heading(127250);
    ASSERT_GE(heading.fieldCount(), 5u);
    EXPECT_STREQ(heading.field(1).name(), "Heading");
    // Heading is a 16-bit angle at 10^-4 rad per count, and its reference is a 2-bit field.
    const LibN2KDD_s* angle = heading.field(1).ddRef().dd();
    EXPECT_EQ(angle->unitCategory, UnitCategory::Radian);
    EXPECT_EQ(angle->resolutionExponent, -4);
    EXPECT_EQ(angle->bitLength, 16);
    EXPECT_STREQ(heading.field(4).name(), "Reference");
    EXPECT_EQ(heading.field(4).bitLength(), 2);

    const N2KPgnInfo turn(127251);
    const LibN2KDD_s* rate = turn.field(1).ddRef().dd();
    EXPECT_EQ(rate->unitCategory, UnitCategory::RadianPerSecond);
    EXPECT_EQ(rate->resolutionMultiplier, -32); // 1/32 x 10^-6 rad/s
    EXPECT_EQ(rate->resolutionExponent, -6);
    EXPECT_EQ(rate->formatCode, N2KFormat::Int32);
}

TEST(LibN2KLookup, SystemTimeSourceIsAFlaggedFourBitField)
{
    const N2KPgnInfo info(126992);
    const N2KFieldRef source = info.field(1);
    EXPECT_STREQ(source.name(), "Source");
    EXPECT_EQ(source.bitLength(), 4);
    // Field 1 of 126992 carries a note asking for a not-available check. Field number 257 finds
    // nothing, so the number is not cut to 8 bits.
    const LibN2KFieldNote_s* note = findPgnFieldNote(126992, 1);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->checkNotAvailable, 1);
    EXPECT_EQ(findPgnFieldNote(126992, 1 + 256), nullptr);
    const LibN2KFieldNote_s* other = findPgnFieldNote(126992, 0);
    // Field 0 may have no note at all, or one without the flag.
    EXPECT_TRUE(other == nullptr || other->checkNotAvailable == 0);
}

TEST(LibN2KLookup, ManufacturerNames)
{
    struct Case {
        uint32_t code;
        const char* name;
    };
    const Case cases[] = {
        {135, "Airmar"},   {137, "Maretron"},   {229, "Garmin"},  {275, "Navico"},
        {1851, "Raymarine"}, {1855, "Furuno"}, {1857, "Simrad"},
        {0, "Undefined Manufacturer"},  {77, "Undefined Manufacturer"},
        {2047, "Undefined Manufacturer"}, {0xFFFFFFFF, "Undefined Manufacturer"},
    };
    for (const Case& c : cases) {
        // Unlisted codes, 0 and 2047 included, give the fallback text rather than null.
        EXPECT_STREQ(manufacturerName(c.code), c.name) << c.code;
    }
    for (size_t i = 0; i < libN2KMfrTableSize; ++i) {
        EXPECT_EQ(manufacturerName(libN2KMfrTable[i].code), libN2KMfrTable[i].name);
        // Only the low 16 bits of a code count, so code + 0x10000 names the same manufacturer.
        EXPECT_EQ(manufacturerName(0x10000 + libN2KMfrTable[i].code), libN2KMfrTable[i].name);
    }
}

TEST(LibN2KLookup, BisectionsAgreeWithLinearSearch)
{
    // Codes up to 0x1FFFF test each table code and its copy with bit 16 set. The walk masks the
    // same way and keeps the last match.
    for (uint32_t code = 0; code <= 0x1FFFF; ++code) {
        const char* expected = "Undefined Manufacturer";
        for (size_t i = 0; i < libN2KMfrTableSize; ++i)
            if (libN2KMfrTable[i].code == (code & 0xFFFF))
                expected = libN2KMfrTable[i].name;
        ASSERT_STREQ(manufacturerName(code), expected) << code;
    }
    // Key-field lookups must return the same table pointer that the walk finds, or null where the
    // walk finds nothing.
    for (uint32_t pgn = 126900; pgn <= 131000; ++pgn) {
        const LibN2KKeyFields_s* expected = nullptr;
        for (size_t i = 0; i < libN2KKeyFieldTableSize; ++i)
            if (libN2KKeyFieldTable[i].pgn == pgn)
                expected = &libN2KKeyFieldTable[i];
        ASSERT_EQ(findKeyFields(pgn), expected) << pgn;
    }
}

TEST(LibN2KLookup, DdNumbersThatNameValues)
{
    // Value texts skip the search for a name where the DD names none.
    EXPECT_TRUE(ddNamesValues(2));
    EXPECT_TRUE(ddNamesValues(0));
    EXPECT_FALSE(ddNamesValues(2 + 0x10000));
    const N2KPgnInfo wind(130306);
    EXPECT_FALSE(ddNamesValues(wind.field(1).ddRef().dd()->ddNumber)); // the wind speed
    EXPECT_TRUE(ddNamesValues(wind.field(3).ddRef().dd()->ddNumber));  // the reference
    // No catalogue DD that names nothing has a name for any value.
    for (size_t i = 0; i < libN2KDDTableSize; ++i) {
        const uint32_t dd = libN2KDDTable[i].ddNumber;
        if (ddNamesValues(dd))
            continue;
        for (uint32_t value = 0; value <= 0xFF; ++value)
            ASSERT_EQ(findDdEnumValue(dd, value), nullptr) << "DD " << dd << " value " << value;
    }
}

TEST(LibN2KLookup, DdNumbersWhoseNamesNeedNoQuotes)
{
    // "No,Off,Disabled,Reset,'0'" among the generic status pair's names.
    EXPECT_FALSE(ddNamesAreQuoteFree(2));
    // "True (ground referenced to North)", "Magnetic (...)", "Apparent", ...
    const N2KPgnInfo wind(130306);
    EXPECT_TRUE(ddNamesAreQuoteFree(wind.field(3).ddRef().dd()->ddNumber));
    EXPECT_TRUE(ddNamesAreQuoteFree(wind.field(1).ddRef().dd()->ddNumber)); // no names at all
    // Every name that a value text can show, against the claim of its DD.
    for (size_t i = 0; i < libN2KDDTableSize; ++i) {
        const uint32_t dd = libN2KDDTable[i].ddNumber;
        // Only DDs that claim quote-free names are checked. Each name they can show must contain
        // no comma, double quote, CR or LF, which is what strpbrk searches for.
        if (!ddNamesAreQuoteFree(dd))
            continue;
        for (uint32_t value = 0; value <= 0xFF; ++value) {
            const LibN2KEnum_s* e = findDdEnumValue(dd, value);
            if (e != nullptr && e->description != nullptr) {
                ASSERT_EQ(std::strpbrk(e->description, ",\"\r\n"), nullptr) << "DD " << dd << " value " << value;
            }
        }
    }
}

TEST(LibN2KLookup, EnumerationValues)
{
    const LibN2KEnum_s* unavailable = findDdEnumValue(2, 3);
    ASSERT_NE(unavailable, nullptr);
    EXPECT_STREQ(unavailable->description, "Null, Unavailable, Unknown");
    const LibN2KEnum_s* off = findDdEnumValue(2, 0);
    ASSERT_NE(off, nullptr);
    EXPECT_STREQ(off->description, "No,Off,Disabled,Reset,'0'");
    EXPECT_STREQ(off->symbol, "DD002_GenericStatusPair_0x00");
    // Values above 255, and DD numbers with bit 16 set, find nothing.
    EXPECT_EQ(findDdEnumValue(2, 256), nullptr);
    EXPECT_EQ(findDdEnumValue(2 + 0x10000, 3), nullptr);
    // The first entry of libN2KEnumTable is DD 0's value 255.
    EXPECT_EQ(findDdEnumValue(0, 255), &libN2KEnumTable[0]);

    // Enumerations are keyed by DD number: the wind reference of PGN 130306.
    const N2KPgnInfo wind(130306);
    const LibN2KDD_s* ref = wind.field(3).ddRef().dd();
    const LibN2KEnum_s* apparent = findDdEnumValue(ref->ddNumber, 2);
    ASSERT_NE(apparent, nullptr);
    EXPECT_STREQ(apparent->description, "Apparent");
}

// The lookup searches by halves: it must find what a walk of the whole table
// finds, for every value of every DD number in the table and of its neighbours.
TEST(LibN2KLookup, EnumerationLookupMatchesATableWalk)
{
    // The table's DD numbers, their neighbours one above and one below (never below 0), and 0xFFFF
    // probe the gaps between entries where a halving search could stop wrongly.
    std::set<uint32_t> numbers;
    for (size_t i = 0; i < libN2KEnumTableSize; ++i) {
        numbers.insert(libN2KEnumTable[i].ddNumber);
        numbers.insert(libN2KEnumTable[i].ddNumber + 1u);
        if (libN2KEnumTable[i].ddNumber > 0)
            numbers.insert(libN2KEnumTable[i].ddNumber - 1u);
    }
    numbers.insert(0xFFFF);
    for (uint32_t number : numbers) {
        for (uint32_t value = 0; value <= 0xFF; ++value) {
            const LibN2KEnum_s* walked = nullptr;
            // The walk stops at its first match, so any duplicate would have to resolve to the
            // earliest entry.
            for (size_t i = 0; i < libN2KEnumTableSize && walked == nullptr; ++i)
                if (libN2KEnumTable[i].ddNumber == number && libN2KEnumTable[i].value == value)
                    walked = &libN2KEnumTable[i];
            ASSERT_EQ(findDdEnumValue(number, value), walked) << "DD " << number << " value " << value;
        }
    }
}

TEST(LibN2KLookup, FindFieldByNumber)
{
    const LibN2KPgn_s* def = findPgnDefinition(126208);
    const LibN2KField_s* count = findFieldByNumber(def, 4);
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->fieldNumber, 4);
    // Field number 7 does not exist in 126208. 4 + 256 is not reduced to 4, and a null definition
    // gives null.
    EXPECT_EQ(findFieldByNumber(def, 7), nullptr);
    EXPECT_EQ(findFieldByNumber(def, 4 + 256), nullptr);
    EXPECT_EQ(findFieldByNumber(nullptr, 0), nullptr);
}

TEST(LibN2KLookup, SetNameSystemInstanceKeepsTheHighBits)
{
    uint8_t name[8] = {1, 2, 3, 4, 5, 6, 7, 0xA3};
    // Only the low four bits of byte 7 change, taken from the value's low four bits. For example,
    // 0xA3 with 0x1F becomes 0xAF, 0 gives 0xA0 and -1 gives 0xAF, while byte 0 and the high
    // nibble stay as they were.
    setNameSystemInstance(name, 0x1F);
    EXPECT_EQ(name[7], 0xAF);
    EXPECT_EQ(name[0], 1);
    setNameSystemInstance(name, 0);
    EXPECT_EQ(name[7], 0xA0);
    setNameSystemInstance(name, -1);
    EXPECT_EQ(name[7], 0xAF);
}

TEST(LibN2KLookup, PgnGroups)
{
    // There are 196 grouped PGNs, and the group counts below sum to that:
    // 56+15+31+16+29+16+19+4+10.
    EXPECT_EQ(pgnGroupTable().size(), 196u);
    std::map<PgnGroup, unsigned> counts;
    for (const auto& [pgn, group] : pgnGroupTable()) {
        // Each grouped PGN is a record's own number, not one reached through a range.
        EXPECT_TRUE(N2KPgnInfo(pgn).isKnown()) << pgn;
        EXPECT_EQ(N2KPgnInfo(pgn).definition()->pgn, pgn);
        ++counts[group];
    }
    EXPECT_EQ(counts[PgnGroup::Navigation], 56u);
    EXPECT_EQ(counts[PgnGroup::Engine], 15u);
    EXPECT_EQ(counts[PgnGroup::Electrical], 31u);
    EXPECT_EQ(counts[PgnGroup::Environmental], 16u);
    EXPECT_EQ(counts[PgnGroup::AIS], 29u);
    EXPECT_EQ(counts[PgnGroup::Entertainment], 16u);
    EXPECT_EQ(counts[PgnGroup::SystemNetwork], 19u);
    EXPECT_EQ(counts[PgnGroup::Proprietary], 4u);
    EXPECT_EQ(counts[PgnGroup::Other], 10u);

    EXPECT_EQ(pgnGroupOf(129025), PgnGroup::Navigation);
    EXPECT_EQ(pgnGroupOf(127488), PgnGroup::Engine);
    EXPECT_EQ(pgnGroupOf(126720), PgnGroup::Proprietary);
    EXPECT_EQ(pgnGroupOf(61440), PgnGroup::Other);
    // PGN 0, which has no group entry, falls into Other.
    EXPECT_EQ(pgnGroupOf(0), PgnGroup::Other);

    const auto& all = allPgnGroups();
    // allPgnGroups lists the groups in enum order, so position i holds group i.
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(static_cast<size_t>(all[i]), i);
    }
    const char* names[] = {"Navigation", "Engine", "Electrical", "Environmental", "AIS",
                           "Entertainment", "System / Network", "Proprietary", "Other"};
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(pgnGroupName(static_cast<PgnGroup>(i)), names[i]);
    }
    // An out-of-range group value gives "Unknown".
    EXPECT_EQ(pgnGroupName(static_cast<PgnGroup>(9)), "Unknown");
}

TEST(LibN2KLookup, DdRefOfAnEntryReachesItsFormat)
{
    // A ref built straight from a DD index must reach that entry, and format() must be
    // libN2KFormatTable at the entry's formatCode.
    const N2KDDRef ref(N2KDD::ManufacturerCode);
    EXPECT_EQ(ref.index(), N2KDD::ManufacturerCode);
    EXPECT_STREQ(ref.dd()->name, "NMEA Manufacturer Code");
    EXPECT_EQ(ref.format(), &libN2KFormatTable[N2KFormat::Bit]);
    EXPECT_EQ(ref.formatCode(), N2KFormat::Bit);
}

} // namespace
