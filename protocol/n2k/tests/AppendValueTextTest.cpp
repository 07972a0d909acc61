// The append forms of the value texts against their string forms, and a
// field's text against a plain reading of its definition: the exports write
// the append forms straight into their lines, after whatever the line already
// holds, through a route each field settles once, and must write exactly what
// the views show.
#include "N2KTestSupport.h"
#include "platform/Format.h"
#include "protocol/n2k/FieldDecode.h"
#include "protocol/n2k/LibN2K.h"
#include "protocol/n2k/ValueText.h"
#include "protocol/values/ByteText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Velmora;
using namespace Velmora::n2ktest;

namespace {

// What a line holds before a cell: a NUL among it, so that a text cut at its
// first NUL must look only at what it wrote itself.
const std::string kLineSoFar("12,N2K,\0,", 9);

// A payload to read every catalogue PGN from; `what` names it in failure traces, so a failing case
// shows which bytes caused it.
struct Payloads {
    const char* what;
    std::vector<uint8_t> bytes;
};

// Gives six payloads: pseudo-random ones of 8, 40 and 223 bytes, 223-byte fills of 0xFF and of
// 0x00, and a 3-byte one shorter than most layouts. The sizes matter to
// FieldsReadOtherDataOfTheirLayout, which pairs only payloads of equal size: here just the three
// 223-byte ones, each with the other two.
std::vector<Payloads> payloadsToTry()
{
    // A fixed sequence, so that a failure repeats.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    // Every call advances the one shared state, so each random payload depends on the calls before
    // it; reordering the list below changes the bytes of every random payload after the moved one.
    auto randomBytes = [&](size_t n) {
        std::vector<uint8_t> bytes(n);
        for (uint8_t& b : bytes) {
            // Three xor-shift steps per byte; the cast keeps bits 24 to 31 of the new state as the
            // byte.
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            b = static_cast<uint8_t>(state >> 24);
        }
        return bytes;
    };
    return {
        {"random, 8 bytes", randomBytes(8)},
        {"random, 40 bytes", randomBytes(40)},
        {"random, 223 bytes", randomBytes(223)},
        {"all 0xFF", std::vector<uint8_t>(223, 0xFF)},
        {"all 0x00", std::vector<uint8_t>(223, 0x00)},
        {"short", {0x01, 0x80, 0x7F}},
    };
}

// Four settings: the catalogue's own units, value-initialized preferences, and two with user units
// on that choose differently in every quantity, so each conversion is met with more than one
// target.
std::vector<UnitPreferences> unitsToTry()
{
    UnitPreferences first{};
    UnitPreferences second{.userUnits = 1, .temperature = TemperatureUnit::Fahrenheit, .speed = SpeedUnit::Mph,
                           .distance = DistanceUnit::StatuteMiles, .pressure = PressureUnit::Bar,
                           .volume = VolumeUnit::UsGallons, .angle = AngleUnit::Radians,
                           .position = PositionForm::DegreesMinutesSeconds};
    UnitPreferences third{.userUnits = 1, .temperature = TemperatureUnit::Kelvin, .speed = SpeedUnit::Kmh,
                          .distance = DistanceUnit::Kilometres, .pressure = PressureUnit::KiloPascal,
                          .volume = VolumeUnit::Litres, .angle = AngleUnit::Degrees,
                          .position = PositionForm::DecimalDegrees};
    return {kCatalogueUnits, first, second, third};
}

// Bit and Bit0 are the two bit formats; plainValueText reads both with decodeN2KBits.
bool isBitFormat(uint32_t code) { return code == N2KFormat::Bit || code == N2KFormat::Bit0; }
// Treats every code from Int8 to Uint64 as a number, so it counts on those codes lying next to
// each other in N2KFormat.
bool isNumberFormat(uint32_t code) { return code >= N2KFormat::Int8 && code <= N2KFormat::Uint64; }

// Cuts the text at its first NUL, so "AB\0C" becomes "AB"; a text without a NUL is returned whole.
std::string endAtNul(std::string text)
{
    const size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    return text;
}

// The field's text, deciding from its definition on every call what to read.
std::string plainValueText(const N2KFieldInfo& field, const UnitPreferences& units)
{
    const N2KFieldRef& ref = field.fieldRef();
    const LibN2KDD_s& dd = *ref.ddRef().dd();
    const uint16_t ddIndex = ref.ddRef().index();
    const uint32_t code = ref.ddRef().formatCode();
    const uint8_t* data = field.message()->data();
    const size_t length = field.message()->length();
    const uint32_t bitOffset = field.bitOffset();
    // The field's bytes that the message really holds: zero when the field starts at or past the
    // end, otherwise its length capped at what remains. For example, a 4-byte field at offset 6 of
    // an 8-byte message gives 2.
    auto bytesPresent = [&]() -> uint64_t {
        const uint32_t offset = field.byteOffset();
        return offset >= length ? 0 : std::min<uint64_t>(field.byteLength(), length - offset);
    };

    // Character fields: a DSC address as digits, other text as ASCII stopped at its first NUL.
    if (code == N2KFormat::Char8) {
        const uint8_t* bytes = data + field.byteOffset();
        const size_t n = bytesPresent();
        if (ddIndex == N2KDD::DscAddress)
            return dscAddressText(bytes, n);
        return endAtNul(asciiText(bytes, n));
    }
    if (code == N2KFormat::Ch8Or16)
        return endAtNul(n2kStringText(data + field.byteOffset(), bytesPresent()));
    // Reserved and AIS spare fields, and DDs with no bit length of their own, take their width
    // from the field reference. Only bit and number formats are decoded; any other format leaves
    // the value default-constructed.
    if (ddIndex == N2KDD::ReservedField || ddIndex == N2KDD::AisSpareField || dd.bitLength == 0) {
        const int bits = ref.bitLength();
        ScaledValue value;
        if (isBitFormat(code))
            decodeN2KBits(value, bits, data, length, bitOffset, false);
        else if (isNumberFormat(code))
            decodeN2KNumber(value, ddIndex, dd, data, length, bits, bitOffset);
        // Spare AIS bits give an empty text, though they are decoded first.
        if (ddIndex == N2KDD::AisSpareField)
            return {};
        if (!isRenderableStatus(value.status))
            return fieldStatusText(value);
        // The bits as binary digits of the field's width; for example, 5 in 4 bits is "0101".
        return binaryDigitsText(value, static_cast<unsigned>(bits), true);
    }
    // Bit-field DDs: a fixed text for PGN 129812, otherwise hex of every byte from the field's
    // start to the end of the message, not only the field's own length. The equality test comes
    // before the less-than test, so a field starting exactly at the end gives "Empty data array"
    // rather than an empty hex text.
    if (ddIndex == N2KDD::BinaryBitField) {
        if (ref.owner() && ref.owner()->definition()->pgn == 129812)
            return "PGN 129812: AIS Message #26 multiple bit-fields for 5 slots - must complete";
        const uint32_t offset = field.byteOffset();
        if (offset == length)
            return "Empty data array";
        if (offset < length)
            return bytesToHexText(data + offset, length - offset, "", " ");
        return "Error: byte index out of range";
    }
    // Manufacturer codes read the DD's bit length and show the name, then the number in
    // parentheses.
    if (ddIndex == N2KDD::ManufacturerCode) {
        ScaledValue value;
        decodeN2KBits(value, dd.bitLength, data, length, bitOffset, false);
        return format("{} ({})", manufacturerName(static_cast<uint32_t>(value.raw)), scaledValueText(value, -1));
    }
    // The common route: decode the value, then let n2kValueText choose status, conversion, unit
    // and name.
    ScaledValue value;
    if (isBitFormat(code)) {
        // The last argument to decodeN2KBits is true only when this PGN has a note for the field
        // with checkNotAvailable set.
        const LibN2KFieldNote_s* note = findPgnFieldNote(field.message()->pgn(), ref.field()->fieldNumber);
        decodeN2KBits(value, dd.bitLength, data, length, bitOffset, note && note->checkNotAvailable != 0);
    } else if (isNumberFormat(code)) {
        decodeN2KNumber(value, ddIndex, dd, data, length, dd.bitLength, bitOffset);
    } else if (code == N2KFormat::Float32 || code == N2KFormat::Float64) {
        const unsigned size = code == N2KFormat::Float32 ? 4 : 8;
        if (bitOffset % 8 != 0 || bytesPresent() < size)
            return fieldStatusName(FieldStatus::DataNotAvailable);
        uint64_t bits = 0;
        for (unsigned i = 0; i < size; ++i)
            bits |= static_cast<uint64_t>(data[field.byteOffset() + i]) << (8 * i);
        double number;
        if (size == 4) {
            const auto narrow = static_cast<uint32_t>(bits);
            float f;
            std::memcpy(&f, &narrow, sizeof f);
            number = f;
        } else {
            std::memcpy(&number, &bits, sizeof number);
        }
        // A NaN is shown as not available, never as a number.
        if (std::isnan(number))
            return fieldStatusName(FieldStatus::DataNotAvailable);
        // A multiplier above 1 multiplies, one below -1 divides by its size, and -1, 0 and 1 leave
        // the number alone; then 10 to the exponent applies. For example, 250 with multiplier -4
        // and exponent -2 gives 62.5, then 0.625.
        if (dd.resolutionMultiplier > 1)
            number *= dd.resolutionMultiplier;
        else if (dd.resolutionMultiplier < -1)
            number /= -dd.resolutionMultiplier;
        if (dd.resolutionExponent != 0)
            number *= std::pow(10.0, dd.resolutionExponent);
        // A float32 is formatted as a float, so it gets the float's shortest digits rather than a
        // double's. This branch returns without n2kValueText, so user units never convert floats
        // here.
        std::string text = size == 4 ? format("{}", static_cast<float>(number)) : format("{}", number);
        appendUnitName(&dd, text, field.unitsInValue());
        return text;
    } else {
        // Other formats: hex of the present bytes when both offset and width are whole bytes,
        // otherwise "Not decoded".
        if (bitOffset % 8 != 0 || ref.bitLength() % 8 != 0)
            return "Not decoded";
        const uint64_t n = bytesPresent();
        if (n == 0)
            return fieldStatusName(FieldStatus::DataNotAvailable);
        return bytesToHexText(data + field.byteOffset(), n, "", " ");
    }
    return n2kValueText(value, &dd, field.unitsInValue(), units);
}

// Calls `each(pgn, payload, index, field)` for every field of every
// catalogue PGN read from each payload to try.
template <class Each>
void forEachCatalogueField(Each each)
{
    // Every PGN in the table is read from each of the six payloads.
    const std::vector<Payloads> payloads = payloadsToTry();
    for (size_t p = 0; p < libN2KPgnTableSize; ++p) {
        const uint32_t pgn = libN2KPgnTable[p].pgn;
        for (const Payloads& payload : payloads) {
            N2KMsg msg = message(pgn, payload.bytes);
            const uint64_t count = msg.fieldCount();
            for (uint64_t i = 0; i < count; ++i) {
                N2KFieldInfo* field = msg.fieldAt(i);
                // In this void template a failed ASSERT returns from forEachCatalogueField, ending
                // the whole walk.
                ASSERT_NE(field, nullptr);
                each(pgn, payload, i, *field);
            }
        }
    }
}

} // namespace

// Each field's valueText must match plainValueText in text and in throwing. Appended after
// kLineSoFar, it must give the line plus that text, with the embedded NUL kept intact.
TEST(AppendValueText, EveryCatalogueFieldAppendsItsValueText)
{
    const std::vector<UnitPreferences> units = unitsToTry();
    // A failed ASSERT inside the lambda returns only from it, so the walk goes on to the next
    // field.
    forEachCatalogueField([&](uint32_t pgn, const Payloads& payload, uint64_t i, const N2KFieldInfo& field) {
        for (const UnitPreferences& u : units) {
            SCOPED_TRACE(testing::Message() << "PGN " << pgn << ", " << payload.what << ", field " << i << ", units "
                                            << u.pack());
            std::string alone;
            bool aloneThrew = false;
            try {
                alone = field.valueText(u);
            } catch (const std::runtime_error&) {
                aloneThrew = true;
            }
            std::string plain;
            bool plainThrew = false;
            try {
                plain = plainValueText(field, u);
            } catch (const std::runtime_error&) {
                plainThrew = true;
            }
            // When both throw, both strings stay empty, so the text check below still holds.
            ASSERT_EQ(aloneThrew, plainThrew);
            ASSERT_EQ(alone, plain);
            std::string line = kLineSoFar;
            bool appendThrew = false;
            try {
                field.appendValueText(line, u);
            } catch (const std::runtime_error&) {
                appendThrew = true;
            }
            // After a throw, alone is empty, so the next check demands the line be left exactly as
            // it was.
            ASSERT_EQ(appendThrew, aloneThrew);
            // A field that cannot be read leaves the line as it was.
            ASSERT_EQ(line, kLineSoFar + alone);
        }
    });
}

TEST(AppendValueText, QuoteFreeFieldsWriteNoCharacterThatNeedsQuotes)
{
    // The decoded CSV export skips its quote check on lines of fields that
    // claim it: no payload may give such a field a comma, a quote, CR or LF.
    const std::vector<UnitPreferences> units = unitsToTry();
    // The field is taken non-const because setUnitsInValue changes it, and the setting stays for
    // the units that follow.
    forEachCatalogueField([&](uint32_t pgn, const Payloads& payload, uint64_t i, N2KFieldInfo& field) {
        for (const bool unitsInValue : {false, true}) {
            field.setUnitsInValue(unitsInValue);
            for (const UnitPreferences& u : units) {
                if (!field.textsAreQuoteFree(u))
                    continue;
                std::string text;
                try {
                    text = field.valueText(u);
                } catch (const std::runtime_error&) {
                    // A field that throws writes no text, so it has nothing to check.
                    continue;
                }
                ASSERT_EQ(text.find_first_of(",\"\r\n"), std::string::npos)
                    << "PGN " << pgn << ", " << payload.what << ", field " << i << ", units " << u.pack()
                    << (unitsInValue ? ", with units" : "") << ": " << text;
            }
        }
    });

    // The claim itself, for the fields of the wind data.
    const std::vector<uint8_t> wind{0x01, 0x10, 0x27, 0x20, 0x4E, 0x02, 0xFF, 0xFF};
    // Fields 1, 3 and 4 of the wind message. The claim is expected only with user units and
    // units-in-value both off; each case that turns either on expects false.
    const struct {
        uint64_t field;
        bool userUnits;
        bool unitsInValue;
        bool quoteFree;
    } cases[] = {
        {1, false, false, true},  // the speed: a number
        {1, true, false, false},  // converted: not settled here
        {1, false, true, false},  // with its unit
        {3, false, false, true},  // the reference: names without a comma
        {3, true, false, false},
        {4, false, false, true},  // reserved bits: binary digits
    };
    for (const auto& c : cases) {
        // A fresh message for each case, so the units-in-value setting of an earlier case does not
        // carry over.
        N2KMsg msg = message(130306, wind);
        ASSERT_EQ(msg.fieldCount(), 5u);
        N2KFieldInfo* field = msg.fieldAt(c.field);
        ASSERT_NE(field, nullptr);
        field->setUnitsInValue(c.unitsInValue);
        UnitPreferences u = kCatalogueUnits;
        u.userUnits = c.userUnits ? 1 : 0;
        EXPECT_EQ(field->textsAreQuoteFree(u), c.quoteFree)
            << "field " << c.field << (c.userUnits ? ", user units" : "") << (c.unitsInValue ? ", with units" : "");
    }
}

// Only layouts that follow the length are kept from row to row. Each kept message is fed the bytes
// of every other payload of the same size and must append what a message made from those bytes
// shows.
TEST(AppendValueText, FieldsReadOtherDataOfTheirLayout)
{
    // The exports keep a message's fields from row to row while its PGN and
    // length give the layout, and hand each row's own bytes to the fields:
    // a text must read only those, never the message it was made from.
    const std::vector<Payloads> payloads = payloadsToTry();
    const std::vector<UnitPreferences> units = unitsToTry();
    for (size_t p = 0; p < libN2KPgnTableSize; ++p) {
        const uint32_t pgn = libN2KPgnTable[p].pgn;
        for (const Payloads& from : payloads) {
            N2KMsg kept = message(pgn, from.bytes);
            const uint64_t count = kept.fieldCount();
            if (!kept.layoutFollowsLength())
                continue;
            for (const Payloads& row : payloads) {
                // This compares addresses within the one vector, so a payload is skipped against
                // itself even though its bytes would match.
                if (row.bytes.size() != from.bytes.size() || &row == &from)
                    continue;
                N2KMsg own = message(pgn, row.bytes);
                // Equal size must give equal fields, or indexing the kept fields by i would read
                // other fields.
                ASSERT_EQ(own.fieldCount(), count) << "PGN " << pgn;
                for (uint64_t i = 0; i < count; ++i) {
                    for (const UnitPreferences& u : units) {
                        SCOPED_TRACE(testing::Message() << "PGN " << pgn << ", " << from.what << " then "
                                                        << row.what << ", field " << i << ", units " << u.pack());
                        std::string want;
                        bool wantThrew = false;
                        try {
                            want = own.fieldAt(i)->valueText(u);
                        } catch (const std::runtime_error&) {
                            wantThrew = true;
                        }
                        std::string line = kLineSoFar;
                        bool threw = false;
                        try {
                            // The third argument hands the kept field the row's bytes; want came
                            // from a message built on them.
                            kept.fieldAt(i)->appendValueText(line, u, row.bytes.data());
                        } catch (const std::runtime_error&) {
                            threw = true;
                        }
                        ASSERT_EQ(threw, wantThrew);
                        ASSERT_EQ(line, kLineSoFar + want);
                    }
                }
            }
        }
    }
}

// Worked cases: raw -12345 at exponent -2 is -123.45. Raw 5 at exponent -3 is 0.005, which rounds
// to 0.01 with 2 decimals. Raw 1234 with multiplier -10 is 123.4, which prints as "123" because
// exponent 0 gives no decimals of its own. INT64_MAX times 3 overflows, and a zero multiplier
// gives its own text.
TEST(AppendValueText, NumbersAndStatusesAfterTheLineSoFar)
{
    struct Case {
        ScaledValue value;
        int8_t decimals;
        const char* text;
    };
    const Case cases[] = {
        {ScaledValue::fromRaw(-12345, -2), -1, "-123.45"},
        {ScaledValue::fromRaw(5, -3), -1, "0.005"},
        {ScaledValue::fromRaw(5, -3), 2, "0.01"},
        {ScaledValue::fromRaw(7, 2), -1, "700"},
        {ScaledValue::fromRaw(1234, 0, -10), -1, "123"},
        {ScaledValue::fromRaw(INT64_MAX, 0, 3), -1, "Overflow Error"},
        {ScaledValue::fromRaw(1, 0, 0), -1, "Multipler set to zero"},
        {ScaledValue::fromRaw(1, 0, 1, FieldStatus::DataNotAvailable), -1, "Data not available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string line = kLineSoFar;
        appendScaledValueText(line, c.value, c.decimals);
        EXPECT_EQ(line, kLineSoFar + c.text);
        EXPECT_EQ(scaledValueText(c.value, c.decimals), c.text);
    }

    std::string line = kLineSoFar;
    // Raw -37230500 at exponent -4 is -3723.05 s: minus 1 h, 2 min and 3.05 s, written as
    // "-01:02:03.050".
    appendTimeOfDayText(line, ScaledValue::fromRaw(-37230500, -4));
    EXPECT_EQ(line, kLineSoFar + "-01:02:03.050");
    line = kLineSoFar;
    appendBinaryDigitsText(line, ScaledValue::fromRaw(5, 0), 4, true);
    EXPECT_EQ(line, kLineSoFar + "0101");
    line = kLineSoFar;
    const uint8_t padded[] = {'A', 'B', 0, 'C'};
    // The ASCII text keeps the NUL and what follows it; only plainValueText cuts it with endAtNul.
    appendAsciiText(line, padded, sizeof padded);
    EXPECT_EQ(line, kLineSoFar + std::string("AB\0C", 4));
}

// The empty flag blanks only "Data not available"; texts such as "Out of range" and "RESERVED"
// stay in the line.
TEST(AppendValueText, ALinesTextsInOneCall)
{
    // The decoded CSV export writes a message's value texts, each with its
    // comma, in one call, and leaves out "Data not available" when asked to.
    struct Case {
        const char* what;
        uint32_t pgn;
        std::vector<uint8_t> data;
        const char* line;            // every text
        const char* withEmptyCells;  // without "Data not available"
    };
    const Case cases[] = {
        // Wind data: SID, speed (0.01 m/s), angle (0.0001 rad), reference
        // (3 bits, named), 21 reserved bits.
        {"wind", 130306, {0x01, 0x10, 0x27, 0x20, 0x4E, 0x02, 0xFF, 0xFF},
         "1,100.00,2.0000,2 (Apparent),111111111111111100000,",
         "1,100.00,2.0000,2 (Apparent),111111111111111100000,"},
        {"wind, top codes", 130306, {0xFF, 0xFE, 0xFF, 0xFD, 0xFF, 0x00, 0x00, 0x00},
         "Data not available,Out of range,RESERVED,0 (True (ground referenced to North)),000000000000000000000,",
         ",Out of range,RESERVED,0 (True (ground referenced to North)),000000000000000000000,"},
        {"wind, cut short", 130306, {0x05, 0x10}, "5,Data not available,", "5,,"},
        // Attitude: SID, yaw, pitch and roll (signed, 0.0001 rad), 8 reserved bits.
        {"attitude", 127257, {0x00, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F, 0x5A},
         "0,-0.0001,-3.2768,Data not available,01011010,",
         "0,-0.0001,-3.2768,,01011010,"},
        {"attitude, near the top", 127257, {0x09, 0xFE, 0x7F, 0xFD, 0x7F, 0xFC, 0x7F, 0x00},
         "9,Out of range,RESERVED,3.2764,00000000,", "9,Out of range,RESERVED,3.2764,00000000,"},
        // Positions (signed, 1e-7 degree) in radians, 71/4068 to a degree as
        // the catalogue has it: 1 degree, -90 degrees.
        {"position", 129025, {0x80, 0x96, 0x98, 0x00, 0x00, 0x17, 0x5B, 0xCA},
         "0.0174533,-1.5707965,", "0.0174533,-1.5707965,"},
        {"position, not available", 129025, {0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x00},
         "Data not available,0.0000000,", ",0.0000000,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        N2KMsg msg = message(c.pgn, c.data);
        const std::span<const N2KFieldInfo> fields = msg.fields();
        for (const bool empty : {false, true}) {
            std::string line = kLineSoFar;
            {
                TextOut out(line);
                N2KFieldInfo::appendValueTexts(out, fields, kCatalogueUnits, msg.data(), empty);
            }
            EXPECT_EQ(line, kLineSoFar + (empty ? c.withEmptyCells : c.line));
        }
    }
}
