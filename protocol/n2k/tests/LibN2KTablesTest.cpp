// Integrity of the NMEA 2000 catalogue tables: ordering, contiguity, indices
// in range, and the rows the decoder depends on at their fixed places.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "protocol/n2k/LibN2K.h"
#include "protocol/n2k/LibN2K_Enum.h"

using namespace Velmora;

namespace {

// Compares only the first strlen(prefix) bytes of text, so "Latitude" matches any name that begins
// with it, whatever follows.
bool startsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Scans the PGN table in order and returns the first record whose PGN matches, or nullptr when the
// PGN is absent; every caller asserts non-null before using the record.
const LibN2KPgn_s* recordOf(uint32_t pgn)
{
    for (size_t i = 0; i < libN2KPgnTableSize; ++i)
        if (libN2KPgnTable[i].pgn == pgn)
            return &libN2KPgnTable[i];
    return nullptr;
}

// Reads the range class out of flagsA by masking and then shifting down; the next test shows that
// the catalogue uses only classes 0 and 1.
unsigned rangeClass(const LibN2KPgn_s& rec)
{
    return (rec.flagsA & kN2KRangeClassMask) >> kN2KRangeClassShift;
}

TEST(LibN2KTables, PgnRecordsAreSortedAndIndexed)
{
    // ASSERT rather than EXPECT, because the rows checked at the end are indexed from this size,
    // so a different size would index the wrong rows.
    ASSERT_EQ(libN2KPgnTableSize, 200u);
    unsigned singles = 0;
    for (size_t i = 0; i < libN2KPgnTableSize; ++i) {
        const LibN2KPgn_s& rec = libN2KPgnTable[i];
        SCOPED_TRACE(rec.pgn);
        // recordIndex must equal the row's own position; for example, row 5 holds 5.
        EXPECT_EQ(rec.recordIndex, i);
        if (i > 0) {
            // Strictly rising PGNs also mean that no PGN can appear in two records.
            EXPECT_LT(libN2KPgnTable[i - 1].pgn, rec.pgn);
        }
        ASSERT_NE(rec.name, nullptr);
        EXPECT_GT(std::strlen(rec.name), 0u);
        // Only the name must have text; the description must exist but may be empty.
        ASSERT_NE(rec.description, nullptr);
        if (rec.flagsB & kN2KSingleFrameFlag)
            ++singles;
    }
    // Records with the single-frame flag in flagsB; the other 127 of the 200 are not single-frame.
    EXPECT_EQ(singles, 73u);
    // The table opens with the placeholder rows for PGNs 0, 1 and 2 and closes with 130816, which
    // bracket every other record.
    EXPECT_EQ(libN2KPgnTable[0].pgn, 0u);
    EXPECT_STREQ(libN2KPgnTable[0].name, "Undefined Single-Frame PGN");
    EXPECT_EQ(libN2KPgnTable[1].pgn, 1u);
    EXPECT_STREQ(libN2KPgnTable[1].name, "Undefined Fast-Packet PGN");
    EXPECT_EQ(libN2KPgnTable[2].pgn, 2u);
    EXPECT_STREQ(libN2KPgnTable[2].name, "J1939 'Catch All Control'");
    EXPECT_EQ(libN2KPgnTable[libN2KPgnTableSize - 1].pgn, 130816u);
    EXPECT_STREQ(libN2KPgnTable[libN2KPgnTableSize - 1].name, "Manu. Proprietary Fast-Packet non-addressed");
}

TEST(LibN2KTables, RangeClassesAndFrameKinds)
{
    // The eleven PGNs whose range class must be 1; every other record must have class 0.
    const std::set<uint32_t> class1 = {59392, 59904, 60160, 60416, 60928, 61184,
                                       65280, 126208, 126464, 126720, 130816};
    for (size_t i = 0; i < libN2KPgnTableSize; ++i) {
        const LibN2KPgn_s& rec = libN2KPgnTable[i];
        SCOPED_TRACE(rec.pgn);
        // count() returns 1 or 0 for a std::set, and that picks the expected class.
        EXPECT_EQ(rangeClass(rec), class1.count(rec.pgn) ? 1u : 0u);
    }
    struct Kind {
        uint32_t pgn;
        bool single;
    };
    // Spot checks of the frame kind, including the placeholders: 0 and 2 are single-frame and 1 is
    // not.
    const Kind kinds[] = {{0, true},       {1, false},      {2, true},       {61440, true},
                          {65240, false},  {126208, false}, {126992, true},  {127250, true},
                          {127488, true},  {127489, false}, {129025, true},  {129029, false},
                          {130579, true},  {130585, true},  {130586, false}, {130816, false}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.pgn);
        const LibN2KPgn_s* rec = recordOf(k.pgn);
        ASSERT_NE(rec, nullptr);
        // The flag is compared as a bool, so the check does not depend on which bit
        // kN2KSingleFrameFlag uses.
        EXPECT_EQ((rec->flagsB & kN2KSingleFrameFlag) != 0, k.single);
    }
}

TEST(LibN2KTables, InstanceByteOffsets)
{
    struct Row {
        uint32_t first;
        uint32_t last;
        uint8_t offset;
    };
    // Each row is an inclusive PGN range that shares one instance byte offset; for example,
    // 126983..126988 covers six PGNs, all with offset 13.
    const Row rows[] = {
        {60928, 60928, 7},   {65240, 65240, 7},   {126983, 126988, 13}, {127245, 127245, 0},
        {127488, 127491, 0}, {127493, 127495, 0}, {127497, 127498, 0},  {127501, 127505, 0},
        {127507, 127514, 0}, {128002, 128003, 0}, {128780, 128780, 0},  {128792, 128792, 0},
        {130329, 130329, 0}, {127500, 127500, 1}, {127506, 127506, 1},  {127744, 127751, 1},
        {130312, 130316, 1}, {130060, 130060, 5}, {130061, 130061, 15}, {130560, 130560, 2},
    };
    std::set<uint32_t> withInstance;
    for (const Row& row : rows) {
        // Inclusive bounds, so a row whose first and last are equal checks that one PGN.
        for (uint32_t pgn = row.first; pgn <= row.last; ++pgn) {
            SCOPED_TRACE(pgn);
            const LibN2KPgn_s* rec = recordOf(pgn);
            ASSERT_NE(rec, nullptr);
            EXPECT_EQ(rec->instanceByteOffset, row.offset);
            // Every PGN listed is remembered, so the second loop can require kN2KNone for all the
            // rest.
            withInstance.insert(pgn);
        }
    }
    // Any record that no row names must have no instance byte.
    for (size_t i = 0; i < libN2KPgnTableSize; ++i)
        if (!withInstance.count(libN2KPgnTable[i].pgn)) {
            EXPECT_EQ(libN2KPgnTable[i].instanceByteOffset, kN2KNone) << libN2KPgnTable[i].pgn;
        }
}

TEST(LibN2KTables, FieldsAreContiguousPerPgn)
{
    // Running sum of the field counts: each record's fields must start where the previous record's
    // fields ended. If records 0 and 1 hold one field each, record 2 starts at field 2.
    uint32_t expectedFirst = 0;
    for (size_t i = 0; i < libN2KPgnTableSize; ++i) {
        const LibN2KPgn_s& rec = libN2KPgnTable[i];
        SCOPED_TRACE(rec.pgn);
        EXPECT_EQ(rec.firstFieldIndex, expectedFirst);
        // The fields pointer must point into the shared field table at firstFieldIndex, not at a
        // separate array.
        EXPECT_EQ(rec.fields, &libN2KFieldTable[rec.firstFieldIndex]);
        ASSERT_GT(rec.fieldCount, 0u);
        // Every record has between 1 and 255 fields.
        ASSERT_LE(rec.fieldCount, 255u);
        for (uint32_t f = 0; f < rec.fieldCount; ++f) {
            const LibN2KField_s& field = rec.fields[f];
            // Field numbers restart at 0 in each PGN and run without gaps.
            EXPECT_EQ(field.fieldNumber, f);
            EXPECT_EQ(field.pgn, rec.pgn);
            ASSERT_NE(field.name, nullptr);
            EXPECT_GT(std::strlen(field.name), 0u);
            // DD indices must be in range, because the later tests index libN2KDDTable with them
            // directly.
            EXPECT_LT(field.ddIndex, libN2KDDTableSize);
        }
        expectedFirst += rec.fieldCount;
    }
    // The counts must add up to the whole field table, so no field row is left without a PGN.
    EXPECT_EQ(expectedFirst, libN2KFieldTableSize);
    EXPECT_LT(libN2KFieldTableSize, 0x10000u); // field indices are computed in 16 bits
}

TEST(LibN2KTables, CatchAllRecordsHoldOne64BitDataField)
{
    // Each placeholder record, and 61440, decodes as one 64-bit binary bit field.
    for (uint32_t pgn : {0u, 1u, 2u, 61440u}) {
        SCOPED_TRACE(pgn);
        const LibN2KPgn_s* rec = recordOf(pgn);
        ASSERT_NE(rec, nullptr);
        ASSERT_EQ(rec->fieldCount, 1u);
        EXPECT_EQ(rec->fields[0].bitLength, 64);
        EXPECT_EQ(rec->fields[0].ddIndex, N2KDD::BinaryBitField);
    }
    // The first three records hold one field each and the fields are contiguous, so field rows 0,
    // 1 and 2 must belong to PGNs 0, 1 and 2.
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(libN2KFieldTable[i].pgn, i);
    }
}

TEST(LibN2KTables, RepeatedSetsLieInsideTheirPgn)
{
    for (size_t i = 0; i < libN2KPgnTableSize; ++i) {
        const LibN2KPgn_s& rec = libN2KPgnTable[i];
        for (uint32_t f = 0; f < rec.fieldCount; ++f) {
            const LibN2KField_s& field = rec.fields[f];
            SCOPED_TRACE(testing::Message() << rec.pgn << " field " << f);
            // A field that starts no set must have no count field either.
            if (field.setSize == 0) {
                EXPECT_EQ(field.repeatCountField, kN2KNone);
                continue;
            }
            // The set that begins at field f must end inside the record; for example, a 3-field
            // set at field 15 needs at least 18 fields.
            EXPECT_LE(f + field.setSize, rec.fieldCount);
            if (field.repeatCountField != kN2KNone) {
                // The count precedes the set and sits at a fixed whole byte.
                ASSERT_LT(field.repeatCountField, f);
                const LibN2KField_s& count = rec.fields[field.repeatCountField];
                // 0xFFFF marks a field with no fixed bit offset, as the data-dictionary test below
                // treats it; a count field must have a fixed offset on a byte boundary.
                EXPECT_NE(count.bitOffset, 0xFFFF);
                EXPECT_EQ(count.bitOffset % 8, 0);
            }
        }
    }
}

TEST(LibN2KTables, LengthFromParameterOnlyFor126208Field6)
{
    unsigned count = 0;
    // Scans the whole field table, not just 126208, so a second field with the flag would also
    // fail.
    for (size_t i = 0; i < libN2KFieldTableSize; ++i) {
        const LibN2KField_s& field = libN2KFieldTable[i];
        if (field.lengthFromParameter) {
            ++count;
            EXPECT_EQ(field.pgn, 126208u);
            EXPECT_EQ(field.fieldNumber, 6);
            EXPECT_STREQ(field.name, "Value of first requested parameter");
        }
    }
    EXPECT_EQ(count, 1u);
    const LibN2KPgn_s* rec = recordOf(126208);
    ASSERT_NE(rec, nullptr);
    // Field 5 opens a two-field repeated set (field number, then value), and field 4 holds its
    // count.
    EXPECT_EQ(rec->fields[5].setSize, 2u);
    EXPECT_EQ(rec->fields[5].repeatCountField, 4);
    EXPECT_STREQ(rec->fields[5].name, "Field number of first requested parameter");
    // PGN 126464 has only two catalogue fields; N2KMsgTest shows its second field listed once for
    // each PGN in the data.
    const LibN2KPgn_s* list = recordOf(126464);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->fieldCount, 2u);
    EXPECT_EQ(list->fields[1].setSize, 0u); // repeated by the decoder's own rule
}

TEST(LibN2KTables, FieldsAgreeWithTheirDataDictionaryEntry)
{
    for (size_t i = 0; i < libN2KFieldTableSize; ++i) {
        const LibN2KField_s& field = libN2KFieldTable[i];
        const LibN2KDD_s& dd = libN2KDDTable[field.ddIndex];
        SCOPED_TRACE(testing::Message() << field.pgn << " " << field.name);
        // A DD length of 0 or kN2KVariableLength leaves the field free to set its own length.
        if (dd.bitLength != 0 && dd.bitLength != kN2KVariableLength) {
            EXPECT_EQ(field.bitLength, dd.bitLength);
        }
        // formatCode indexes the format table; DataDictionaryIndicesAndNumbers checks that it is
        // below libN2KFormatTableSize.
        const LibN2KFormat_s& format = libN2KFormatTable[dd.formatCode];
        // The byte-alignment check below applies only to fields with a fixed place in the layout.
        const bool fixedOffset = field.bitOffset != 0xFFFF;
        // Byte-read fields start on a byte in the fixed layout.
        const bool byteRead = dd.formatCode == N2KFormat::Ch8Or16 || dd.formatCode == N2KFormat::Char8 ||
                              field.ddIndex == N2KDD::BinaryBitField ||
                              (dd.formatCode >= N2KFormat::Int8 && dd.formatCode <= N2KFormat::Uint64);
        if (byteRead && fixedOffset) {
            EXPECT_EQ(field.bitOffset % 8, 0);
        }
        if (dd.formatCode >= N2KFormat::Int8 && dd.formatCode <= N2KFormat::Uint64) {
            // Whole-byte numbers must be exactly their format's size; for example, a 3-byte uint24
            // needs a 24-bit field.
            EXPECT_EQ(field.bitLength, format.sizeBytes * 8);
        }
        if (dd.formatCode == N2KFormat::Bit || dd.formatCode == N2KFormat::Bit0) {
            if (dd.bitLength != 0 && dd.bitLength != kN2KVariableLength) {
                EXPECT_LE(dd.bitLength, 56); // the bit decoder's limit
            }
        }
        // The walk does not move past a binary bit field, so nothing may follow one.
        if (field.ddIndex == N2KDD::BinaryBitField) {
            const LibN2KPgn_s* rec = recordOf(field.pgn);
            ASSERT_NE(rec, nullptr);
            // fieldNumber is zero-based, so the last field has number fieldCount - 1.
            EXPECT_EQ(field.fieldNumber + 1u, rec->fieldCount);
        }
    }
}

// The same selection as byteRead in the previous test: the character formats, the binary bit field
// DD, and the Int8..Uint64 format range.
bool readsWholeBytes(const LibN2KField_s& field)
{
    const uint32_t format = libN2KDDTable[field.ddIndex].formatCode;
    return format == N2KFormat::Ch8Or16 || format == N2KFormat::Char8 ||
           field.ddIndex == N2KDD::BinaryBitField || (format >= N2KFormat::Int8 && format <= N2KFormat::Uint64);
}

// Strings, binary data and whole-byte numbers are read by byte, so they must
// start on a byte wherever the decoder's walk puts them: after variable-length
// fields (whole bytes) and in every repetition of a repeated set.
TEST(LibN2KTables, ByteReadFieldsStartOnAByteAlongTheWalk)
{
    for (size_t r = 0; r < libN2KPgnTableSize; ++r) {
        const LibN2KPgn_s& rec = libN2KPgnTable[r];
        // Only the position inside the current byte is tracked, and it starts at 0 at the start of
        // each payload.
        uint32_t bit = 0; // position modulo 8
        for (uint32_t f = 0; f < rec.fieldCount; ++f) {
            const LibN2KField_s& field = rec.fields[f];
            SCOPED_TRACE(testing::Message() << rec.pgn << " " << field.name);
            if (readsWholeBytes(field)) {
                // For example, a 4-bit field followed by a uint8 puts the uint8 at bit 4 and fails
                // here, while two 4-bit fields bring the position back to 0.
                EXPECT_EQ(bit % 8, 0u);
            }
            // Variable-length fields count as whole bytes and leave the position unchanged.
            if (field.bitLength != kN2KVariableLength)
                bit = (bit + field.bitLength) % 8;
            if (field.setSize > 0) {
                // Adds up the fixed lengths in one repetition; a set of 4 + 12 + 16 bits makes 32,
                // a multiple of 8, so the next repetition starts on a byte.
                uint32_t setBits = 0;
                // The k < fieldCount bound keeps the sum inside the record even if setSize reaches
                // past its end.
                for (uint32_t k = f; k < f + field.setSize && k < rec.fieldCount; ++k)
                    if (rec.fields[k].bitLength != kN2KVariableLength)
                        setBits += rec.fields[k].bitLength;
                EXPECT_EQ(setBits % 8, 0u) << "a repetition would shift the fields after it";
            }
        }
    }
}

TEST(LibN2KTables, DataDictionaryIndicesAndNumbers)
{
    // More than 362 entries, so index 308 and the fixed rows below exist.
    ASSERT_GT(libN2KDDTableSize, 362u);
    for (size_t i = 0; i < libN2KDDTableSize; ++i) {
        const LibN2KDD_s& dd = libN2KDDTable[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(dd.tableIndex, i);
        // DD numbers follow the index up to 246 and then skip three: index 247 holds number 250,
        // so numbers 247 to 249 have no entry.
        EXPECT_EQ(dd.ddNumber, i < 247 ? i : i + 3);
        EXPECT_LT(dd.formatCode, libN2KFormatTableSize);
        EXPECT_NE(dd.resolutionMultiplier, 0);
        // Resolution exponents must stay between -16 and 3.
        EXPECT_GE(dd.resolutionExponent, -16);
        EXPECT_LE(dd.resolutionExponent, 3);
        ASSERT_NE(dd.name, nullptr);
        // The unit texts may be empty but never null.
        ASSERT_NE(dd.unitName, nullptr);
        ASSERT_NE(dd.unitPlural, nullptr);
        ASSERT_NE(dd.unitSymbol, nullptr);
    }
    EXPECT_EQ(libN2KDDTable[247].ddNumber, 250u);
    EXPECT_EQ(libN2KDDTable[308].ddNumber, 311u);
}

TEST(LibN2KTables, SpecialDataDictionaryEntries)
{
    struct Special {
        uint16_t index;
        const char* name;
        uint32_t format;
        uint16_t bits;
    };
    // Rows that the decoder and the later tests reach by index; renumbering the DD table makes
    // them fail here.
    const Special rows[] = {
        {0, "Undefined", 0, 65535},
        {1, "Reserved field", 7, 0},
        {4, "Generic name string, short", 1, 65535},
        {12, "DSC Address or Geographic Area", 3, 40},
        {15, "DSC Symbol String", 1, 65535},
        {142, "Binary Bit Field", 7, 65535},
        {172, "NMEA Manufacturer Code", 7, 11},
        {192, "Generic String, ASCII, Fixed length", 3, 65535},
        {308, "AIS Spare Field", 8, 0},
    };
    for (const Special& s : rows) {
        SCOPED_TRACE(s.index);
        const LibN2KDD_s& dd = libN2KDDTable[s.index];
        EXPECT_STREQ(dd.name, s.name);
        EXPECT_EQ(dd.formatCode, s.format);
        EXPECT_EQ(dd.bitLength, s.bits);
    }
    // The N2KDD constants index the table directly; this checks that they still name the rows they
    // are meant to.
    const LibN2KDD_s& peukert = libN2KDDTable[N2KDD::PeukertExponent];
    EXPECT_STREQ(peukert.name, "Peukert Exponent");
    EXPECT_EQ(peukert.resolutionMultiplier, 2);
    EXPECT_EQ(peukert.resolutionExponent, -3);
    EXPECT_EQ(peukert.unitCategory, UnitCategory::PeukertExp);
    // AisSpareField is index 308, and its number 311 comes from the three-number gap.
    EXPECT_EQ(libN2KDDTable[N2KDD::AisSpareField].ddNumber, 311u);
    const LibN2KDD_s& watermaker = libN2KDDTable[N2KDD::WatermakerPressure];
    EXPECT_STREQ(watermaker.name, "Pressure, Watermaker");
    EXPECT_STREQ(watermaker.unitName, "Kilo Pascal");
    EXPECT_EQ(watermaker.unitCategory, UnitCategory::KiloPascal);
    const LibN2KDD_s& pair = libN2KDDTable[N2KDD::GenericStatusPair];
    EXPECT_EQ(pair.bitLength, 2);
    EXPECT_EQ(pair.formatCode, N2KFormat::Bit);
}

TEST(LibN2KTables, PositionsAreExactlyTheEightFixedEntries)
{
    // Exactly these eight indices, in Latitude/Longitude pairs, may be positions: unit category
    // Degree and a name starting with Latitude or Longitude.
    const std::set<size_t> positions = {22, 23, 64, 65, 106, 107, 202, 203};
    for (size_t i = 0; i < libN2KDDTableSize; ++i) {
        const LibN2KDD_s& dd = libN2KDDTable[i];
        const bool isPosition = dd.unitCategory == UnitCategory::Degree &&
                                (startsWith(dd.name, "Latitude") || startsWith(dd.name, "Longitude"));
        // Fails both when a position turns up outside the set and when a listed index loses its
        // unit or its name prefix.
        EXPECT_EQ(isPosition, positions.count(i) == 1) << i << " " << dd.name;
    }
    EXPECT_TRUE(startsWith(libN2KDDTable[22].name, "Latitude"));
    EXPECT_TRUE(startsWith(libN2KDDTable[23].name, "Longitude"));
}

TEST(LibN2KTables, FormatTableRows)
{
    // rows below has exactly 20 entries, so this ASSERT keeps rows[i] in bounds.
    ASSERT_EQ(libN2KFormatTableSize, 20u);
    const struct {
        uint32_t cls;
        uint32_t size;
        const char* shortName;
    } rows[] = {
        {0, 0, "undefined"}, {5, 0, "ch8or16(n)"}, {3, 0, "char16(n)"}, {5, 0, "char8(n)"},
        {4, 4, "float32"},   {4, 8, "float64"},    {4, 10, "float80"},  {1, 0, "bit(n)"},
        {2, 0, "bit0(n)"},   {4, 1, "int8"},       {4, 2, "int16"},     {4, 3, "int24"},
        {4, 4, "int32"},     {4, 8, "int64"},      {5, 1, "uint8"},     {5, 2, "uint16"},
        {5, 3, "uint24"},    {5, 4, "uint32"},     {5, 6, "uint48"},    {5, 8, "uint64"},
    };
    for (size_t i = 0; i < libN2KFormatTableSize; ++i) {
        SCOPED_TRACE(i);
        // The class codes 0 to 5 are checked as they stand, one row per format code.
        EXPECT_EQ(libN2KFormatTable[i].formatClass, rows[i].cls);
        EXPECT_EQ(libN2KFormatTable[i].sizeBytes, rows[i].size);
        EXPECT_STREQ(libN2KFormatTable[i].shortName, rows[i].shortName);
    }
}

TEST(LibN2KTables, UnitConversionRowsReadByTheValueTexts)
{
    ASSERT_EQ(libN2KUnitConvTableSize, 16u);
    EXPECT_EQ(libN2KUnitConvTable[1].numerator, 71u);
    EXPECT_EQ(libN2KUnitConvTable[1].denominator, 4068u);
    EXPECT_EQ(libN2KUnitConvTable[7].numerator, 1852u);
    EXPECT_EQ(libN2KUnitConvTable[10].numerator, 100000u);
    EXPECT_EQ(libN2KUnitConvTable[12].numerator, 463u);
    EXPECT_EQ(libN2KUnitConvTable[12].denominator, 900u);
    EXPECT_EQ(libN2KUnitConvTable[13].numerator, 5u);
    EXPECT_EQ(libN2KUnitConvTable[13].denominator, 18u);
    EXPECT_EQ(libN2KUnitConvTable[14].numerator, 1397u);
    EXPECT_EQ(libN2KUnitConvTable[14].denominator, 3125u);
    EXPECT_EQ(libN2KUnitConvTable[15].offsetMantissa, 27315);
    // offsetExponent is read through int8_t so that the stored byte gives -2; 27315 × 10^-2 =
    // 273.15.
    EXPECT_EQ(static_cast<int8_t>(libN2KUnitConvTable[15].offsetExponent), -2);
    // Row 15 belongs to unit category 7.
    EXPECT_EQ(libN2KUnitConvTable[15].unitCategory, 7u);
}

TEST(LibN2KTables, KeyFieldsAreSortedAndPointAtFields)
{
    // 45 key-field rows, each strictly after the previous one by compareKeyFieldPgn's order.
    ASSERT_EQ(libN2KKeyFieldTableSize, 45u);
    for (size_t i = 0; i < libN2KKeyFieldTableSize; ++i) {
        const LibN2KKeyFields_s& key = libN2KKeyFieldTable[i];
        SCOPED_TRACE(key.pgn);
        if (i > 0) {
            EXPECT_LT(compareKeyFieldPgn(&libN2KKeyFieldTable[i - 1], &key), 0);
        }
        const LibN2KPgn_s* rec = recordOf(key.pgn);
        ASSERT_NE(rec, nullptr);
        // Each row names at least one key field, and every field it names must lie within its
        // PGN's field count.
        EXPECT_TRUE(key.instanceField != kN2KNone || key.typeField != kN2KNone);
        if (key.instanceField != kN2KNone) {
            EXPECT_LT(key.instanceField, rec->fieldCount);
        }
        if (key.typeField != kN2KNone) {
            EXPECT_LT(key.typeField, rec->fieldCount);
        }
    }
}

TEST(LibN2KTables, NoteFlagsAreExactlyTheSixteenPairs)
{
    const std::set<std::pair<uint32_t, uint32_t>> flagged = {
        {126992, 1}, {127237, 8}, {127258, 1}, {129029, 6},  {129029, 7},  {129029, 15},
        {129029, 16}, {129283, 1}, {129539, 1}, {129539, 2}, {129540, 1}, {129793, 8},
        {129793, 9}, {130311, 4}, {130577, 0}, {130578, 1}};
    std::set<std::pair<uint32_t, uint32_t>> seen;
    for (size_t i = 0; i < libN2KFieldNoteTableSize; ++i) {
        const LibN2KFieldNote_s& note = libN2KFieldNoteTable[i];
        if (i > 0) {
            const LibN2KFieldNote_s& prev = libN2KFieldNoteTable[i - 1];
            // Ordered by PGN and then by field number, with no repeated pair.
            EXPECT_TRUE(prev.pgn < note.pgn || (prev.pgn == note.pgn && prev.fieldNumber < note.fieldNumber))
                << note.pgn << " " << int(note.fieldNumber);
        }
        // Only notes with checkNotAvailable count toward the flagged set; the other notes are
        // checked only for order and range.
        if (note.checkNotAvailable)
            seen.emplace(note.pgn, note.fieldNumber);
        const LibN2KPgn_s* rec = recordOf(note.pgn);
        ASSERT_NE(rec, nullptr);
        EXPECT_LT(note.fieldNumber, rec->fieldCount);
        ASSERT_NE(note.note, nullptr);
    }
    // Set equality fails on a missing flag as well as on an extra one.
    EXPECT_EQ(seen, flagged);
}

TEST(LibN2KTables, EnumerationsAreGroupedByDdNumber)
{
    ASSERT_GT(libN2KEnumTableSize, 0u);
    // The first row is DD 0 with value 255.
    EXPECT_EQ(libN2KEnumTable[0].ddNumber, 0);
    EXPECT_EQ(libN2KEnumTable[0].value, 255);
    EXPECT_STREQ(libN2KEnumTable[0].symbol, "DD000_NoModifier");
    std::set<uint32_t> ddNumbers;
    // Collects every DD number, so each enumeration row can be checked against a DD that exists.
    for (size_t i = 0; i < libN2KDDTableSize; ++i)
        ddNumbers.insert(libN2KDDTable[i].ddNumber);
    std::set<std::pair<uint16_t, uint8_t>> keys;
    for (size_t i = 0; i < libN2KEnumTableSize; ++i) {
        const LibN2KEnum_s& e = libN2KEnumTable[i];
        SCOPED_TRACE(e.symbol);
        if (i > 0) {
            // Non-decreasing DD numbers keep all values of one DD in a single run.
            EXPECT_LE(libN2KEnumTable[i - 1].ddNumber, e.ddNumber);
        }
        EXPECT_TRUE(ddNumbers.count(e.ddNumber));
        // emplace returns false for a repeated (ddNumber, value) pair; the value goes into the key
        // as uint8_t.
        EXPECT_TRUE(keys.emplace(e.ddNumber, e.value).second) << "duplicate value";
        EXPECT_STREQ(e.kind, "Value");
        ASSERT_NE(e.description, nullptr);
    }
}

TEST(LibN2KTables, ManufacturersAreSortedAndInRange)
{
    ASSERT_GT(libN2KMfrTableSize, 0u);
    for (size_t i = 0; i < libN2KMfrTableSize; ++i) {
        const LibN2KMfr_s& m = libN2KMfrTable[i];
        // Codes must lie in 78..1863 and rise strictly, so no code repeats.
        EXPECT_GE(m.code, 78u);
        EXPECT_LE(m.code, 1863u);
        if (i > 0) {
            EXPECT_LT(libN2KMfrTable[i - 1].code, m.code);
        }
        ASSERT_NE(m.name, nullptr);
    }
}

} // namespace
