// The append forms of the value texts against their string forms: the exports
// write the append forms straight into their lines, after whatever the line
// already holds, and must write exactly what the views show.
#include "N2KTestSupport.h"
#include "protocol/n2k/LibN2K.h"
#include "protocol/n2k/ValueText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Velmora;
using namespace Velmora::n2ktest;

namespace {

// What a line holds before a cell: a NUL among it, so that a text cut at its
// first NUL must look only at what it wrote itself.
const std::string kLineSoFar("12,N2K,\0,", 9);

struct Payloads {
    const char* what;
    std::vector<uint8_t> bytes;
};

std::vector<Payloads> payloadsToTry()
{
    // A fixed sequence, so that a failure repeats.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto randomBytes = [&](size_t n) {
        std::vector<uint8_t> bytes(n);
        for (uint8_t& b : bytes) {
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

} // namespace

TEST(AppendValueText, EveryCatalogueFieldAppendsItsValueText)
{
    const std::vector<Payloads> payloads = payloadsToTry();
    const std::vector<UnitPreferences> units = unitsToTry();
    for (size_t p = 0; p < libN2KPgnTableSize; ++p) {
        const uint32_t pgn = libN2KPgnTable[p].pgn;
        for (const Payloads& payload : payloads) {
            N2KMsg msg = message(pgn, payload.bytes);
            const uint64_t count = msg.fieldCount();
            for (uint64_t i = 0; i < count; ++i) {
                const N2KFieldInfo* field = msg.fieldAt(i);
                ASSERT_NE(field, nullptr);
                for (const UnitPreferences& u : units) {
                    SCOPED_TRACE(testing::Message() << "PGN " << pgn << ", " << payload.what << ", field " << i
                                                    << ", units " << u.pack());
                    std::string alone;
                    bool aloneThrew = false;
                    try {
                        alone = field->valueText(u);
                    } catch (const std::runtime_error&) {
                        aloneThrew = true;
                    }
                    std::string line = kLineSoFar;
                    bool appendThrew = false;
                    try {
                        field->appendValueText(line, u);
                    } catch (const std::runtime_error&) {
                        appendThrew = true;
                    }
                    ASSERT_EQ(appendThrew, aloneThrew);
                    // A field that cannot be read leaves the line as it was.
                    ASSERT_EQ(line, kLineSoFar + alone);
                }
            }
        }
    }
}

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
    appendTimeOfDayText(line, ScaledValue::fromRaw(-37230500, -4));
    EXPECT_EQ(line, kLineSoFar + "-01:02:03.050");
    line = kLineSoFar;
    appendBinaryDigitsText(line, ScaledValue::fromRaw(5, 0), 4, true);
    EXPECT_EQ(line, kLineSoFar + "0101");
    line = kLineSoFar;
    const uint8_t padded[] = {'A', 'B', 0, 'C'};
    appendAsciiText(line, padded, sizeof padded);
    EXPECT_EQ(line, kLineSoFar + std::string("AB\0C", 4));
}
