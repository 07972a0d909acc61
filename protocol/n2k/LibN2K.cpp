#include "protocol/n2k/LibN2K.h"

#include <cstring>

#include "protocol/n2k/LibN2K_Enum.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace Velmora {

// Data formats, addressed by format code.
const LibN2KFormat_s libN2KFormatTable[] = {
    {0, 0, "Undefined", "", "", "undefined"},
    {5, 0, "char8(n) or char16(n)", "", "", "ch8or16(n)"},
    {3, 0, "16-bit characters, Unicode16 Standard (ISO 10646)", "", "", "char16(n)"},
    {5, 0, "8-bit characters, ISO 8859-1", "0x20 to 0xFF", "0x00 to 0x1F", "char8(n)"},
    {4, 4, "IEEE 754 single precision floating point", "", "", "float32"},
    {4, 8, "IEEE 754 double precision floating point", "", "", "float64"},
    {4, 10, "IEEE 754 expanded floating point", "", "", "float80"},
    {1, 0, "bit field, undefined value is 1", "", "all ones: data not available", "bit(n)"},
    {2, 0, "bit field, undefined value is 0", "", "", "bit0(n)"},
    {4, 1, "8-bit 2's complement integer", "-128 to 124", "0x7D to 0x7F", "int8"},
    {4, 2, "16-bit 2's complement integer", "-32768 to 32764", "0x7FFD to 0x7FFF", "int16"},
    {4, 3, "24-bit 2's complement integer", "-8388608 to 8388604", "0x7FFFFD to 0x7FFFFF", "int24"},
    {4, 4, "32-bit 2's complement integer", "-2147483648 to 2147483644",
     "0x7FFFFFFD to 0x7FFFFFFF", "int32"},
    {4, 8, "64-bit 2's complement integer", "-9223372036854775808 to 9223372036854775804",
     "0x7FFFFFFFFFFFFFFD to 0x7FFFFFFFFFFFFFFF", "int64"},
    {5, 1, "8-bit unsigned integer", "0 to 252", "0xFD to 0xFF", "uint8"},
    {5, 2, "16-bit unsigned integer", "0 to 65532", "0xFFFD to 0xFFFF", "uint16"},
    {5, 3, "24-bit unsigned integer", "0 to 16777212", "0xFFFFFD to 0xFFFFFF", "uint24"},
    {5, 4, "32-bit unsigned integer", "0 to 4294967292", "0xFFFFFFFD to 0xFFFFFFFF", "uint32"},
    {5, 6, "48-bit unsigned integer", "0 to 281474976710652",
     "0xFFFFFFFFFFFD to 0xFFFFFFFFFFFF", "uint48"},
    {5, 8, "64-bit unsigned integer", "0 to 18446744073709551612",
     "0xFFFFFFFFFFFFFFFD to 0xFFFFFFFFFFFFFFFF", "uint64"},
};
const size_t libN2KFormatTableSize = sizeof(libN2KFormatTable) / sizeof(libN2KFormatTable[0]);

// Unit conversions; the value texts read rows 1, 7, 10, 12, 13, 14 and 15.
const LibN2KUnitConv_s libN2KUnitConvTable[] = {
    {1, 1, 0, 0, 0},
    {71, 4068, 0, 0, 20},        // radians per degree
    {1, 60, 0, 0, 20},           // degrees per minute of arc
    {233, 800995, 0, 0, 21},
    {673, 368, 0, 0, 8},         // metres per fathom
    {381, 1250, 0, 0, 8},        // metres per foot
    {127, 5000, 0, 0, 8},        // metres per inch
    {1852, 1, 0, 0, 8},          // metres per nautical mile
    {1, 77010, 0, 0, 21},
    {4294967295u, 1, 0, 0, 0},
    {100000, 1, 0, 0, 17},       // pascals per bar
    {226888, 67, 0, 0, 17},      // pascals per inch of mercury
    {463, 900, 0, 0, 11},        // metres per second per knot
    {5, 18, 0, 0, 11},           // metres per second per km/h
    {1397, 3125, 0, 0, 11},      // metres per second per mph
    {1, 1, 27315, 254, 7},       // kelvin of 0 degrees Celsius, 273.15
};
const size_t libN2KUnitConvTableSize = sizeof(libN2KUnitConvTable) / sizeof(libN2KUnitConvTable[0]);

// Instance and type fields of selected PGNs, sorted by PGN.
const LibN2KKeyFields_s libN2KKeyFieldTable[] = {
    {126983, 6, 255}, {126984, 6, 255}, {126985, 6, 255}, {126986, 6, 255},
    {126987, 6, 255}, {126988, 6, 255},
    {127233, 255, 11},
    {127237, 255, 6},
    {127245, 0, 255},
    {127250, 255, 4},
    {127488, 0, 255}, {127489, 0, 255}, {127493, 0, 255}, {127497, 0, 255},
    {127498, 0, 255}, {127501, 0, 255}, {127502, 0, 255}, {127503, 0, 255},
    {127504, 0, 255},
    {127505, 0, 1},
    {127506, 1, 255}, {127507, 1, 255},
    {127508, 0, 255},
    {127509, 2, 255},
    {127510, 1, 255},
    {127511, 2, 255},
    {127512, 1, 255},
    {127513, 0, 255},
    {127514, 1, 255},
    {129026, 255, 1},
    {129028, 255, 3},
    {129284, 255, 2},
    {129291, 255, 1},
    {129302, 255, 1},
    {130060, 3, 255},
    {130061, 7, 255},
    {130306, 255, 3},
    {130312, 1, 2},
    {130313, 1, 255}, {130314, 1, 255}, {130315, 1, 255},
    {130316, 1, 2},
    {130323, 255, 8}, {130324, 255, 8},
    {130577, 255, 1},
};
const size_t libN2KKeyFieldTableSize = sizeof(libN2KKeyFieldTable) / sizeof(libN2KKeyFieldTable[0]);

namespace {

// PGNs a record covers beyond its own. PGN 2 and 61440 span the J1939
// catch-all ranges by fixed kWidths; the others follow their range class.
int32_t coveredWidth(const LibN2KPgn_s& rec)
{
    if (rec.pgn == 2)
        return 59389;
    if (rec.pgn == 61440)
        return 3799;
    static constexpr int32_t kWidths[4] = {0, 255, 4095, 65535};
    return kWidths[(rec.flagsA & kN2KRangeClassMask) >> kN2KRangeClassShift];
}

// Blocks of 27 PGNs whose undefined members are sent as fast packets.
constexpr uint32_t kFastPacketBlocks[] = {126976, 127232, 127488, 127744, 128256, 128512, 129024,
                                          129280, 129536, 129792, 130048, 130304, 130560};
constexpr uint32_t kUndefinedBlockLength = 27;

} // namespace

uint8_t pgnTableIndex(uint32_t pgn)
{
    uint32_t lo = 0;
    uint32_t hi = static_cast<uint32_t>(libN2KPgnTableSize);
    while (lo != hi) {
        const uint32_t mid = (lo + hi) / 2;
        const int32_t d = static_cast<int32_t>(pgn - libN2KPgnTable[mid].pgn);
        if (d >= 0 && d <= coveredWidth(libN2KPgnTable[mid]))
            return static_cast<uint8_t>(mid);
        if (d > 0) {
            if (lo == mid)
                break;
            lo = mid;
        } else {
            if (hi == mid)
                break;
            hi = mid;
        }
    }
    // The two single-frame blocks 128000 and 128768 stand outside the fast-packet rule.
    for (uint32_t start : kFastPacketBlocks)
        if (pgn >= start && pgn - start < kUndefinedBlockLength)
            return 1;
    return 0;
}

const LibN2KPgn_s* findPgnDefinition(uint32_t pgn)
{
    const uint8_t index = pgnTableIndex(pgn);
    if (index >= libN2KPgnTableSize)
        return nullptr;
    return &libN2KPgnTable[index];
}

const char* manufacturerName(uint32_t code)
{
    const uint16_t key = static_cast<uint16_t>(code & 0xFFFF);
    size_t lo = 0;
    size_t hi = libN2KMfrTableSize;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const uint16_t here = static_cast<uint16_t>(libN2KMfrTable[mid].code);
        if (here == key)
            return libN2KMfrTable[mid].name;
        if (here > key)
            hi = mid;
        else
            lo = mid + 1;
    }
    return "Undefined Manufacturer";
}

const LibN2KField_s* findFieldByNumber(const LibN2KPgn_s* def, uint32_t number)
{
    if (def == nullptr || def->fields == nullptr || number > 255)
        return nullptr;
    const uint8_t count = static_cast<uint8_t>(def->fieldCount);
    for (uint32_t i = 0; i < count; ++i)
        if ((def->fields[i].fieldNumber & 0xFF) == number)
            return &def->fields[i];
    return nullptr;
}

namespace {

// The notes by (PGN, field number), each key at its first entry in the table:
// value texts ask for a note for every bit field they show.
struct FieldNoteIndex {
    std::vector<std::pair<uint64_t, const LibN2KFieldNote_s*>> byKey;

    FieldNoteIndex()
    {
        byKey.reserve(libN2KFieldNoteTableSize);
        for (size_t i = 0; i < libN2KFieldNoteTableSize; ++i) {
            const LibN2KFieldNote_s& note = libN2KFieldNoteTable[i];
            byKey.emplace_back(uint64_t(note.pgn) << 8 | note.fieldNumber, &note);
        }
        std::stable_sort(byKey.begin(), byKey.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
};

// Where each DD number's enumerations start in the table (ordered by DD
// number): a value looks among its own DD's names only, and most DDs have
// none.
struct EnumRanges {
    std::vector<uint32_t> start = std::vector<uint32_t>(0x10001, 0);

    EnumRanges()
    {
        for (size_t i = 0; i < libN2KEnumTableSize; ++i)
            ++start[libN2KEnumTable[i].ddNumber + 1u];
        for (size_t dd = 1; dd < start.size(); ++dd)
            start[dd] += start[dd - 1];
    }
};

} // namespace

const LibN2KFieldNote_s* findPgnFieldNote(uint32_t pgn, uint32_t fieldNumber)
{
    if (fieldNumber > 255)
        return nullptr;
    static const FieldNoteIndex index;
    const uint64_t key = uint64_t(pgn) << 8 | fieldNumber;
    const auto found = std::lower_bound(index.byKey.begin(), index.byKey.end(), key,
                                        [](const auto& entry, uint64_t k) { return entry.first < k; });
    return found != index.byKey.end() && found->first == key ? found->second : nullptr;
}

namespace {

const EnumRanges& enumRanges()
{
    static const EnumRanges ranges;
    return ranges;
}

} // namespace

bool ddNamesValues(uint32_t ddNumber)
{
    if (ddNumber > 0xFFFF)
        return false;
    const EnumRanges& ranges = enumRanges();
    return ranges.start[ddNumber] != ranges.start[ddNumber + 1];
}

bool ddNamesAreQuoteFree(uint32_t ddNumber)
{
    if (ddNumber > 0xFFFF)
        return true;
    const EnumRanges& ranges = enumRanges();
    for (size_t i = ranges.start[ddNumber]; i < ranges.start[ddNumber + 1]; ++i) {
        const char* name = libN2KEnumTable[i].description;
        if (name != nullptr && std::strpbrk(name, ",\"\r\n") != nullptr)
            return false;
    }
    return true;
}

const LibN2KEnum_s* findDdEnumValue(uint32_t ddNumber, uint32_t value)
{
    if (ddNumber > 0xFFFF || value > 0xFF)
        return nullptr;
    const EnumRanges& ranges = enumRanges();
    // The table is ordered by (DD number, value) with no key twice, so the
    // one match is found by halves among the DD's own entries.
    size_t lo = ranges.start[ddNumber];
    size_t hi = ranges.start[ddNumber + 1];
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const LibN2KEnum_s& e = libN2KEnumTable[mid];
        if (e.value == value && e.ddNumber == ddNumber)
            return &e;
        if (e.value > value)
            hi = mid;
        else
            lo = mid + 1;
    }
    return nullptr;
}

int compareKeyFieldPgn(const LibN2KKeyFields_s* a, const LibN2KKeyFields_s* b)
{
    return static_cast<int>(static_cast<int64_t>(a->pgn) - static_cast<int64_t>(b->pgn));
}

const LibN2KKeyFields_s* findKeyFields(uint32_t pgn)
{
    const LibN2KKeyFields_s key{pgn, kN2KNone, kN2KNone};
    size_t lo = 0;
    size_t hi = libN2KKeyFieldTableSize;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const int c = compareKeyFieldPgn(&libN2KKeyFieldTable[mid], &key);
        if (c == 0)
            return &libN2KKeyFieldTable[mid];
        if (c > 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return nullptr;
}

void setNameSystemInstance(uint8_t name[8], int instance)
{
    name[7] = static_cast<uint8_t>((name[7] & 0xF0) | (static_cast<unsigned>(instance) & 0x0F));
}

} // namespace Velmora
