/*
 * Tests the value text of decoded NMEA 2000 fields. A test picks a field from the built-in
 * catalogue by PGN and name, or builds a synthetic DD entry, and places a stored value at the
 * field's bit offset in a zeroed payload. That payload is decoded with decodeN2KBits or
 * decodeN2KNumber and formatted by n2kValueText under either the process-wide unit choice or the
 * catalogue's units. The Units guard saves the process-wide choice and restores it at scope end,
 * while its set changes one byte named by the k* indices. Expectations cover unit conversions,
 * position forms, dates and times, not-available and out-of-range markers, overflow and
 * enumeration names across threads.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "protocol/n2k/UnitPreferences.h"
#include "protocol/n2k/FieldDecode.h"
#include "protocol/n2k/LibN2K.h"
#include "protocol/n2k/LibN2K_Enum.h"
#include "protocol/n2k/ValueText.h"

using namespace Velmora;

namespace {

// The units a text is asked for: the process-wide choice, or the catalogue's.
UnitPreferences unitsFor(bool userUnits)
{
    // With false the catalogue's units are used whatever the Units guard has set, so several tests
    // check both paths on the same value.
    return userUnits ? unitPreferences() : kCatalogueUnits;
}

// A one-byte string holding 0xB0, appended to the expected texts of degree values.
const std::string deg(1, '\xB0');

// Sets the process-wide unit choice for one test and restores it afterwards.
class Units {
public:
    // The choice is saved on construction and written back in the destructor, so unit bytes set in
    // one test do not leak into the next.
    Units() : saved(unitPreferences()) {}
    ~Units() { setUnitPreferences(saved); }

    // Sets byte `index` of the choice (user units stay on).
    void set(size_t index, uint8_t code)
    {
        UnitPreferences p = unitPreferences();
        p[index] = code;
        setUnitPreferences(p);
    }

private:
    UnitPreferences saved;
};

// Byte indices within UnitPreferences for each quantity, passed to Units::set.
constexpr size_t kTemperature = 1, kSpeed = 2, kDistance = 3, kPressure = 4, kVolume = 5, kAngle = 6, kPosition = 7;

// A field of a PGN in the built-in catalogue, by its name.
struct Field {
    const LibN2KField_s* def = nullptr;
    const LibN2KDD_s* dd = nullptr;
};

Field catalogueField(uint32_t pgn, const char* name)
{
    // A result whose pgn differs from the one asked for is treated like no result; an unknown PGN
    // or name leaves both pointers null.
    const LibN2KPgn_s* p = findPgnDefinition(pgn);
    Field f;
    if (p == nullptr || p->pgn != pgn)
        return f;
    // The loop does not stop at a match, so if a name repeats, the last field with that name is
    // kept.
    for (uint32_t i = 0; i < p->fieldCount; ++i) {
        if (std::strcmp(p->fields[i].name, name) == 0) {
            f.def = &p->fields[i];
            f.dd = &libN2KDDTable[f.def->ddIndex];
        }
    }
    return f;
}

// A payload of `length` bytes holding `stored` in the field's bits.
std::vector<uint8_t> payloadWith(const Field& f, uint64_t stored, size_t length)
{
    std::vector<uint8_t> data(length, 0);
    // Stored bit i goes to payload bit bitOffset + i, least significant first within each byte;
    // e.g. offset 8, 16 bits, stored 1000 (0x03E8) gives data[1] = 0xE8 and data[2] = 0x03. At
    // most 64 bits are placed, the width of `stored`.
    for (unsigned i = 0; i < f.dd->bitLength && i < 64; ++i) {
        const unsigned bit = f.def->bitOffset + i;
        if ((stored >> i) & 1)
            data[bit / 8] = static_cast<uint8_t>(data[bit / 8] | 1u << (bit % 8));
    }
    return data;
}

// The field's value decoded from the payload, as a value text.
std::string decodedText(const Field& f, const std::vector<uint8_t>& data, bool userUnits, bool unitsInValue = false)
{
    ScaledValue v;
    const uint32_t format = f.dd->formatCode;
    // Bit formats decode through decodeN2KBits, with a flag taken from the field's note saying
    // whether all ones means not available. All other formats decode as numbers from the DD entry,
    // its ddIndex, length and offset.
    if (format == N2KFormat::Bit || format == N2KFormat::Bit0) {
        const LibN2KFieldNote_s* note = findPgnFieldNote(f.def->pgn, f.def->fieldNumber);
        decodeN2KBits(v, f.dd->bitLength, data.data(), data.size(), f.def->bitOffset,
                      note != nullptr && note->checkNotAvailable != 0);
    } else {
        decodeN2KNumber(v, f.def->ddIndex, *f.dd, data.data(), data.size(), f.dd->bitLength, f.def->bitOffset);
    }
    // unitsInValue asks n2kValueText to append the unit name to the number.
    return n2kValueText(v, f.dd, unitsInValue, unitsFor(userUnits));
}

std::string text(uint32_t pgn, const char* name, uint64_t stored, bool userUnits = true, bool unitsInValue = false)
{
    const Field f = catalogueField(pgn, name);
    // EXPECT_NE records the failure but lets the test go on, so the null check returns a
    // placeholder that makes the caller's expectation fail instead of dereferencing null.
    EXPECT_NE(f.def, nullptr) << pgn << " " << name;
    if (f.def == nullptr)
        return "(no such field)";
    // A 64-byte payload covers every field used here; e.g. 129029 Latitude runs from byte 7 to
    // byte 14.
    return decodedText(f, payloadWith(f, stored, 64), userUnits, unitsInValue);
}

LibN2KDD_s syntheticDd(const char* name, UnitCategory category, int8_t exponent, const char* unit = "",
                       const char* plural = "")
{
    // A 32-bit unsigned entry with the given exponent, unit category and unit names, reaching
    // category conversions at resolutions the catalogue may not hold.
    return LibN2KDD_s{1, exponent, N2KFormat::Uint32, 32, name, "", 60000, 0, unit, plural, "", category,
                      "", "", "", "", 0};
}

} // namespace

TEST(N2KValueText, SpeedsInMetresPerSecondShownInKnotsKmhAndMph)
{
    Units units;
    // 130306 Wind Speed of 10.00 m/s.
    units.set(kSpeed, SpeedUnit::Knots);
    // 1000 steps of 0.01 m/s is 10 m/s: 10 / 0.514444 = 19.44 knots, 10 x 3.6 = 36.00 km/h and 10
    // / 0.44704 = 22.37 mph.
    EXPECT_EQ(text(130306, "Wind Speed", 1000), "19.44");
    units.set(kSpeed, SpeedUnit::Kmh);
    EXPECT_EQ(text(130306, "Wind Speed", 1000), "36.00");
    units.set(kSpeed, SpeedUnit::Mph);
    EXPECT_EQ(text(130306, "Wind Speed", 1000), "22.37");
    // 129026 SOG of 5.14 m/s is 10 knots to the hundredth (5.144 m/s exactly).
    units.set(kSpeed, SpeedUnit::Knots);
    EXPECT_EQ(text(129026, "SOG", 514), "9.99");
    EXPECT_EQ(text(129026, "SOG", 0), "0.00");
    // With the catalogue's units the stored m/s comes back unconverted.
    EXPECT_EQ(text(130306, "Wind Speed", 1000, false), "10.00");
    // Steps of 0.1 m/s: 1.5 m/s is 2.92 knots.
    const LibN2KDD_s tenths = syntheticDd("Speed", UnitCategory::MetrePerSecond, -1, "Metre Per Second", "Metres");
    // The choice is still knots here: 1.5 / 0.514444 = 2.9158, shown as 2.92.
    EXPECT_EQ(n2kValueText(ScaledValue::fromRaw(15, -1), &tenths, false, unitPreferences()), "2.92");
    EXPECT_EQ(text(130306, "Wind Speed", 1000, false, true), "10.00 Metre Per Second");
}

TEST(N2KValueText, AnglesInRadiansShownInDegrees)
{
    Units units;
    units.set(kAngle, AngleUnit::Degrees);
    // 130306 Wind Angle of pi/2 (1.5708 rad), 129026 COG of pi (3.1416 rad).
    EXPECT_EQ(text(130306, "Wind Angle", 15708), "90.000");
    EXPECT_EQ(text(130306, "Wind Angle", 15708, true, true), "90.000 Degrees");
    EXPECT_EQ(text(129026, "COG", 31416), "180.000");
    // 127245 Rudder Position of -0.1745 rad (signed) is -9.998 degrees.
    EXPECT_EQ(text(127245, "Position", static_cast<uint16_t>(-1745)), "-9.998");
    // 127251 Rate of Turn: 1 degree per second is 558505 steps of 1/32 x 10^-6 rad/s.
    EXPECT_EQ(text(127251, "Rate", 558505), "1.000");

    units.set(kAngle, AngleUnit::Radians);
    EXPECT_EQ(text(130306, "Wind Angle", 15708), "1.5708");
    EXPECT_EQ(text(130306, "Wind Angle", 15708, true, true), "1.5708 Radians");
    EXPECT_EQ(text(130306, "Wind Angle", 15708, false), "1.5708");
}

TEST(N2KValueText, TemperaturesInKelvinShownInCelsiusAndFahrenheit)
{
    Units units;
    struct Case {
        uint64_t centiKelvin;
        const char* celsius;
        const char* fahrenheit;
        const char* kelvin;
    } cases[] = {
        {29315, "20.00", "68.00", "293.15"},
        {27315, "0.00", "32.00", "273.15"},
        {37315, "100.00", "212.00", "373.15"},
        {26315, "-10.00", "14.00", "263.15"},
        {23315, "-40.00", "-40.00", "233.15"},
        {31015, "37.00", "98.60", "310.15"},
    };
    for (const auto& c : cases) {
        // Failures inside the loop are tagged with the stored value.
        SCOPED_TRACE(c.centiKelvin);
        // 130312 Actual Temperature, 0.01 K.
        units.set(kTemperature, TemperatureUnit::Celsius);
        EXPECT_EQ(text(130312, "Actual Temperature", c.centiKelvin), c.celsius);
        units.set(kTemperature, TemperatureUnit::Fahrenheit);
        EXPECT_EQ(text(130312, "Actual Temperature", c.centiKelvin), c.fahrenheit);
        units.set(kTemperature, TemperatureUnit::Kelvin);
        EXPECT_EQ(text(130312, "Actual Temperature", c.centiKelvin), c.kelvin);
        // 130316 Temperature, 0.001 K, in 24 bits.
        units.set(kTemperature, TemperatureUnit::Celsius);
        // 130316 counts 0.001 K, so ten times the centikelvin gives the same temperature and the
        // same Celsius text.
        EXPECT_EQ(text(130316, "Temperature", c.centiKelvin * 10), c.celsius);
    }
    // 130316 Set Temperature in steps of 0.1 K keeps its last digit: 293.2 K.
    units.set(kTemperature, TemperatureUnit::Celsius);
    // 293.2 - 273.15 = 20.05 C and 20.05 x 1.8 + 32 = 68.09 F; in Kelvin the text keeps the one
    // decimal of the stored resolution.
    EXPECT_EQ(text(130316, "Set Temperature", 2932), "20.05");
    units.set(kTemperature, TemperatureUnit::Fahrenheit);
    EXPECT_EQ(text(130316, "Set Temperature", 2932), "68.09");
    units.set(kTemperature, TemperatureUnit::Kelvin);
    EXPECT_EQ(text(130316, "Set Temperature", 2932), "293.2");
    EXPECT_EQ(text(130312, "Actual Temperature", 29315, true, true), "293.15 Kelvin");
    // The catalogue's unit for temperature is Kelvin, so the text keeps the stored two decimals.
    EXPECT_EQ(text(130312, "Actual Temperature", 29315, false), "293.15");
    // 127493 Oil temperature in 0.1 K: 353.1 K is 79.95 C.
    units.set(kTemperature, TemperatureUnit::Celsius);
    EXPECT_EQ(text(127493, "Oil temperature", 3531), "79.95");
}

TEST(N2KValueText, PressuresShownInPsiBarAndKilopascals)
{
    Units units;
    // 130314 Pressure of one standard atmosphere, 101325 Pa in steps of 0.1 Pa.
    units.set(kPressure, PressureUnit::Psi);
    // 101325 Pa / 6894.757 = 14.696 psi (14.70), 1.01325 bar (1.013) and 101.325 kPa (101.33).
    EXPECT_EQ(text(130314, "Pressure", 1013250), "14.70");
    units.set(kPressure, PressureUnit::Bar);
    EXPECT_EQ(text(130314, "Pressure", 1013250), "1.013");
    units.set(kPressure, PressureUnit::KiloPascal);
    EXPECT_EQ(text(130314, "Pressure", 1013250), "101.33");
    // 127489 Oil pressure of 400 kPa in steps of 100 Pa: 58.02 PSI.
    units.set(kPressure, PressureUnit::Psi);
    // 4000 x 100 Pa = 400 kPa, and 400 / 6.894757 = 58.015, shown as 58.02.
    EXPECT_EQ(text(127489, "Oil pressure", 4000), "58.02");
    // Catalogue units show pascals with the one decimal of 0.1 Pa steps.
    EXPECT_EQ(text(130314, "Pressure", 1013250, false), "101325.0");
}

TEST(N2KValueText, WatermakerKilopascalsFollowThePressureUnit)
{
    Units units;
    const LibN2KDD_s& dd = libN2KDDTable[N2KDD::WatermakerPressure];
    // This entry's category is kilopascals, not pascals, so conversions must start from kPa: 690
    // kPa is 6.900 bar and 690 / 6.894757 = 100.08 psi.
    ASSERT_EQ(dd.unitCategory, UnitCategory::KiloPascal);
    const auto kpa = ScaledValue::fromRaw(690, dd.resolutionExponent, dd.resolutionMultiplier);
    units.set(kPressure, PressureUnit::KiloPascal);
    EXPECT_EQ(n2kValueText(kpa, &dd, false, unitPreferences()), "690.00");
    units.set(kPressure, PressureUnit::Bar);
    EXPECT_EQ(n2kValueText(kpa, &dd, false, unitPreferences()), "6.900");
    units.set(kPressure, PressureUnit::Psi);
    EXPECT_EQ(n2kValueText(kpa, &dd, false, unitPreferences()), "100.08");
    EXPECT_EQ(n2kValueText(kpa, &dd, true, kCatalogueUnits), "690 Kilo Pascal");
}

TEST(N2KValueText, VolumesShownInLitresAndUsGallons)
{
    Units units;
    // 127505 Capacity of 200 L in steps of 0.1 L; 200 L is 52.83 US gallons.
    units.set(kVolume, VolumeUnit::Litres);
    // 2000 x 0.1 L = 200 L, and 200 / 3.785411 = 52.83 US gallons.
    EXPECT_EQ(text(127505, "Capacity", 2000), "200.00");
    units.set(kVolume, VolumeUnit::UsGallons);
    EXPECT_EQ(text(127505, "Capacity", 2000), "52.83");
    // 127489 Fuel Rate of 37.9 L/h is 10.01 US gallons an hour.
    EXPECT_EQ(text(127489, "Fuel Rate", 379), "10.01");
    units.set(kVolume, VolumeUnit::Litres);
    EXPECT_EQ(text(127489, "Fuel Rate", 379), "37.90");
    // Whole litres (10^-3 cubic metres): 3 L is 0.79 US gallons, not nothing.
    const LibN2KDD_s litres = syntheticDd("Volume", UnitCategory::CubicMetre, -3, "Cubic Metre", "Cubic Metres");
    units.set(kVolume, VolumeUnit::UsGallons);
    // 3 x 10^-3 cubic metres is 3 L, and 3 / 3.785411 = 0.7925, shown as 0.79.
    EXPECT_EQ(n2kValueText(ScaledValue::fromRaw(3, -3), &litres, false, unitPreferences()), "0.79");
    units.set(kVolume, VolumeUnit::Litres);
    EXPECT_EQ(n2kValueText(ScaledValue::fromRaw(3, -3), &litres, false, unitPreferences()), "3.00");
}

TEST(N2KValueText, DistancesShownInNauticalMilesKilometresAndMiles)
{
    Units units;
    // 128275 Log of 3704 m: two nautical miles.
    units.set(kDistance, DistanceUnit::NauticalMiles);
    // 3704 / 1852 = 2.000 nautical miles, 3.704 km and 3704 / 1609.344 = 2.302 statute miles.
    EXPECT_EQ(text(128275, "Log", 3704), "2.000");
    units.set(kDistance, DistanceUnit::Kilometres);
    EXPECT_EQ(text(128275, "Log", 3704), "3.704");
    units.set(kDistance, DistanceUnit::StatuteMiles);
    EXPECT_EQ(text(128275, "Log", 3704), "2.302");
    // Catalogue units give whole metres with the unit name.
    EXPECT_EQ(text(128275, "Log", 3704, false, true), "3704 Metre");
    // 128267 Range in steps of 10 m: 50 m.
    units.set(kDistance, DistanceUnit::NauticalMiles);
    // 5 x 10 m = 50 m: 50 / 1852 = 0.027 nm, 50 / 1609.344 = 0.031 mi and 0.050 km.
    EXPECT_EQ(text(128267, "Range", 5), "0.027");
    units.set(kDistance, DistanceUnit::StatuteMiles);
    EXPECT_EQ(text(128267, "Range", 5), "0.031");
    units.set(kDistance, DistanceUnit::Kilometres);
    EXPECT_EQ(text(128267, "Range", 5), "0.050");
}

TEST(N2KValueText, LatitudesAndLongitudesInEachPositionForm)
{
    Units units;
    // London: 51.5074 N, 0.1278 W, in 129025 (10^-7 degrees) and 129029 (10^-16 degrees).
    const uint64_t lat = 515074000;
    // Negative values are stored as the two's complement pattern of the field width: 32 bits for
    // 129025 and 64 bits for 129029.
    const uint64_t lon = static_cast<uint32_t>(-1278000);
    const uint64_t latHp = 515074000000000000ULL;
    const uint64_t lonHp = static_cast<uint64_t>(-1278000000000000LL);

    units.set(kPosition, PositionForm::DecimalDegrees);
    EXPECT_EQ(text(129025, "Latitude", lat), "51.5074000" + deg);
    EXPECT_EQ(text(129025, "Longitude", lon), "-0.1278000" + deg);

    units.set(kPosition, PositionForm::DegreesDecimalMinutes);
    // Minutes are the fraction x 60: 0.5074 x 60 = 30.444 and 0.1278 x 60 = 7.668. The sign picks
    // N/S or E/W, and degrees below 10 are written with two digits.
    EXPECT_EQ(text(129025, "Latitude", lat), "51" + deg + " 30.444000' N");
    EXPECT_EQ(text(129025, "Longitude", lon), "00" + deg + " 07.668000' W");
    EXPECT_EQ(text(129029, "Latitude", latHp), "51" + deg + " 30.444000' N");
    EXPECT_EQ(text(129029, "Longitude", lonHp), "00" + deg + " 07.668000' W");

    units.set(kPosition, PositionForm::DegreesMinutesSeconds);
    // Seconds are the minute fraction x 60: 0.444 x 60 = 26.64 and 0.668 x 60 = 40.08.
    EXPECT_EQ(text(129025, "Latitude", lat), "51" + deg + " 30' 26.640000\" N");
    EXPECT_EQ(text(129025, "Longitude", lon), "00" + deg + " 07' 40.080000\" W");
    // 33.8688 S, 151.2093 E (Sydney).
    EXPECT_EQ(text(129025, "Latitude", static_cast<uint32_t>(-338688000)), "33" + deg + " 52' 07.680000\" S");
    EXPECT_EQ(text(129025, "Longitude", 1512093000), "151" + deg + " 12' 33.480000\" E");

    // Without user units positions are written in radians.
    EXPECT_EQ(text(129025, "Latitude", lat, false), "0.8989738");
    EXPECT_EQ(text(129025, "Longitude", lon, false), "-0.0022305");
}

TEST(N2KValueText, DatesAndTimesOfDay)
{
    Units units;
    // 126992 System Time: 15 June 2023, 12:34:56.789.
    EXPECT_EQ(text(126992, "Date", 19523), "15/06/2023");
    EXPECT_EQ(text(126992, "Date", 0, false), "01/01/1970");
    EXPECT_EQ(text(126992, "Time", 452967890), "12:34:56.789");
    EXPECT_EQ(text(126992, "Time", 452960000), "12:34:56");
    // 129301 Time to mark, signed milliseconds: a mark passed 90.5 s ago.
    EXPECT_EQ(text(129301, "Time to mark", static_cast<uint32_t>(-90500)), "-00:01:30.500");
    EXPECT_EQ(text(129301, "Time to mark", 7200000), "02:00:00");
}

// Each case stores the not-available pattern of its width: all ones for unsigned fields and the
// largest positive value for signed ones.
TEST(N2KValueText, AllOnesOfEachWidthIsNotAvailable)
{
    Units units;
    struct Case {
        uint32_t pgn;
        const char* field;
        uint64_t stored;
    } cases[] = {
        {127513, "Peukert Exponent", 0xFF},                 // uint8
        {130306, "Wind Speed", 0xFFFF},                     // uint16
        {127245, "Position", 0x7FFF},                       // int16
        {130316, "Temperature", 0xFFFFFF},                  // uint24
        {129025, "Latitude", 0x7FFFFFFF},                   // int32
        {128275, "Log", 0xFFFFFFFF},                        // uint32
        {129029, "Latitude", 0x7FFFFFFFFFFFFFFF},           // int64
        {126992, "Source", 0xF},                            // 4 bits, checked
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pgn << " " << c.field);
        // The marker replaces the whole text, with catalogue units and the unit name as well.
        EXPECT_EQ(text(c.pgn, c.field, c.stored), "Data not available");
        EXPECT_EQ(text(c.pgn, c.field, c.stored, false, true), "Data not available");
    }
    // As shown for these fields, one below the not-available pattern reads "Out of range" and, for
    // Wind Speed, two below reads "RESERVED".
    EXPECT_EQ(text(130306, "Wind Speed", 0xFFFE), "Out of range");
    EXPECT_EQ(text(126992, "Source", 0xE), "Out of range");
    EXPECT_EQ(text(129025, "Latitude", 0x7FFFFFFE, false), "Out of range");
    EXPECT_EQ(text(130306, "Wind Speed", 0xFFFD), "RESERVED");
}

TEST(N2KValueText, FieldsThatRunPastTheDataAreNotAvailable)
{
    Units units;
    // 130306: SID, Wind Speed (bytes 1-2), Wind Angle (bytes 3-4).
    const Field angle = catalogueField(130306, "Wind Angle");
    ASSERT_NE(angle.def, nullptr);
    // SID 0, Wind Speed 0x03E8 (10 m/s) and Wind Angle 0x3D5C = 15708. Dropping the last byte
    // leaves the angle half present, and resize(2) drops it entirely; both give not available.
    std::vector<uint8_t> data = {0x00, 0xE8, 0x03, 0x5C, 0x3D};
    EXPECT_EQ(decodedText(angle, data, true), "90.000");
    data.pop_back();
    EXPECT_EQ(decodedText(angle, data, true), "Data not available");
    data.resize(2);
    EXPECT_EQ(decodedText(angle, data, true), "Data not available");
    // 129029 Latitude needs 8 bytes from byte 7.
    const Field lat = catalogueField(129029, "Latitude");
    ASSERT_NE(lat.def, nullptr);
    // Bytes 7 to 14 need 15 bytes; 14 zero bytes end one short.
    EXPECT_EQ(decodedText(lat, std::vector<uint8_t>(14, 0), true), "Data not available");
}

TEST(N2KValueText, PeukertExponentIsSentLessOne)
{
    // 1.25 is sent as (1.25 - 1.0) / 0.002 = 125.
    EXPECT_EQ(text(127513, "Peukert Exponent", 125), "1.250");
    EXPECT_EQ(text(127513, "Peukert Exponent", 0, false, true), "1.000");
}

TEST(N2KValueText, DefaultRuleAddsUnitAndEnumerationName)
{
    const LibN2KEnum_s* e = findDdEnumValue(2, 3);
    ASSERT_NE(e, nullptr);
    const LibN2KDD_s& pair = libN2KDDTable[N2KDD::GenericStatusPair];
    ASSERT_EQ(pair.ddNumber, 2u);
    // With unitsInValue the number is followed by the enumeration name in parentheses, the same
    // description findDdEnumValue returns for DD number 2, value 3.
    EXPECT_EQ(n2kValueText(ScaledValue::fromRaw(3, 0), &pair, true, unitPreferences()), std::string("3 (") + e->description + ")");
    EXPECT_EQ(enumValueText(2, ScaledValue::fromRaw(3, 0)), e->description);
    // Only the low 32 bits are looked up, and a value above 255 matches nothing.
    EXPECT_EQ(enumValueText(2, ScaledValue::fromRaw(0x100000003LL, 0)), e->description);
    EXPECT_EQ(enumValueText(2, ScaledValue::fromRaw(259, 0)), "");
    EXPECT_EQ(enumValueText(2, ScaledValue::fromRaw(3, 0, 0)), "");

    const LibN2KDD_s volts = syntheticDd("Voltage", UnitCategory::Volt, -2, "Volt", "Volts");
    EXPECT_EQ(n2kValueText(ScaledValue::fromRaw(1234, -2), &volts, true, unitPreferences()), "12.34 Volt");
    EXPECT_EQ(n2kValueText(ScaledValue::fromRaw(1234, -2), &volts, false, unitPreferences()), "12.34");
    // valueWithUnits appends the plural unit name where n2kValueText appends the singular, and
    // neither appends a name when the flag is false.
    EXPECT_EQ(valueWithUnits(ScaledValue::fromRaw(1234, -2), &volts, true), "12.34 Volts");
    EXPECT_EQ(valueWithUnits(ScaledValue::fromRaw(1234, -2), &volts, false), "12.34");
    EXPECT_EQ(ddUnitName(&volts), "Volt");
    // A null DD gives an empty unit name, and appendUnitName then leaves the text untouched.
    EXPECT_EQ(ddUnitName(nullptr), "");
    std::string t = "x";
    appendUnitName(nullptr, t, true);
    EXPECT_EQ(t, "x");
}

TEST(N2KValueText, SyntheticEntriesAcrossCategoriesAndChoices)
{
    Units units;
    const LibN2KDD_s latitude = syntheticDd("Latitude", UnitCategory::Degree, -7, "Degree", "Degrees");
    const LibN2KDD_s heading = syntheticDd("Heading in degrees", UnitCategory::Degree, -2, "Degree", "Degrees");
    const LibN2KDD_s kelvin = syntheticDd("Temperature", UnitCategory::Kelvin, -2, "Kelvin", "Kelvin");
    const LibN2KDD_s elapsed = syntheticDd("Elapsed", UnitCategory::Second, 0, "Second", "Seconds");
    const auto lat = ScaledValue::fromRaw(515000000, -7);

    units.set(kPosition, PositionForm::DecimalDegrees);
    EXPECT_EQ(n2kValueText(lat, &latitude, false, unitPreferences()), "51.5000000" + deg);
    units.set(kPosition, PositionForm::DegreesDecimalMinutes);
    EXPECT_EQ(n2kValueText(lat, &latitude, false, unitPreferences()), "51" + deg + " 30.000000' N");
    units.set(kPosition, 9); // unknown form: degrees and decimal minutes
    EXPECT_EQ(n2kValueText(lat, &latitude, false, unitPreferences()), "51" + deg + " 30.000000' N");
    // The heading entry, also in the Degree category, shows plain decimal degrees with no
    // hemisphere; with catalogue units it shows the unit name instead of the degree sign.
    EXPECT_EQ(n2kValueText(ScaledValue::fromRaw(12345, -2), &heading, false, unitPreferences()), "123.45" + deg);
    EXPECT_EQ(n2kValueText(ScaledValue::fromRaw(12345, -2), &heading, true, kCatalogueUnits), "123.45 Degree");

    units.set(kTemperature, 7); // unknown unit: Celsius
    // 293.15 K - 273.15 = 20.00 C under the fallback.
    EXPECT_EQ(n2kValueText(ScaledValue::fromRaw(29315, -2), &kelvin, false, unitPreferences()), "20.00");
    // 90000 s is shown as 25:00:00, so hours do not wrap at 24.
    EXPECT_EQ(n2kValueText(ScaledValue::fromRaw(90000, 0), &elapsed, true, unitPreferences()), "25:00:00");

    const LibN2KDD_s* categories[] = {&latitude, &heading, &kelvin, &elapsed};
    for (const LibN2KDD_s* dd : categories)
        for (bool user : {false, true})
            EXPECT_EQ(n2kValueText(ScaledValue::fromRaw(0, -2, 1, FieldStatus::DataNotAvailable), dd, true, unitsFor(user)),
                      "Data not available")
                << dd->name;
    // A null DD entry yields a text naming the missing entry.
    EXPECT_EQ(n2kValueText(lat, nullptr, false, unitPreferences()), "Null LibN2KDD_s");
}

TEST(N2KValueText, LargeValuesConvertExactlyOrOverflow)
{
    Units units;
    // The expected texts show the codes: temperature 0 Celsius, 1 Fahrenheit, 2 Kelvin; speed 0
    // knots, 1 mph, 2 km/h; angle 0 degrees, 1 radians. E.g. 214748364.7 K x 1.8 - 459.67 =
    // 386546596.79 F, and 21474836.47 m/s x 3.6 = 77309411.29 km/h. INT64_MAX must give "Overflow
    // Error".
    const LibN2KDD_s kelvin = syntheticDd("Temperature", UnitCategory::Kelvin, -1, "Kelvin", "Kelvin");
    const LibN2KDD_s speed = syntheticDd("Speed", UnitCategory::MetrePerSecond, -2, "Metre per second", "Metres per second");
    const LibN2KDD_s angle = syntheticDd("Angle", UnitCategory::Radian, -4, "Radian", "Radians");
    struct Case {
        const LibN2KDD_s* dd;
        size_t unitByte;
        uint8_t code;
        int64_t raw;
        const char* text;
    };
    // Worked out with exact fractions: 214748364.7 K, 21474836.47 m/s,
    // 214748.3647 rad and their negatives.
    const Case cases[] = {
        {&kelvin, kTemperature, 0, 2147483647, "214748091.55"},
        {&kelvin, kTemperature, 1, 2147483647, "386546596.79"},
        {&kelvin, kTemperature, 2, 2147483647, "214748364.7"},
        {&kelvin, kTemperature, 1, -123456789, "-22222681.69"},
        {&kelvin, kTemperature, 0, INT64_MAX, "Overflow Error"},
        {&kelvin, kTemperature, 1, INT64_MAX, "Overflow Error"},
        {&speed, kSpeed, 0, 2147483647, "41743742.60"},
        {&speed, kSpeed, 1, 2147483647, "48037841.07"},
        {&speed, kSpeed, 2, 2147483647, "77309411.29"},
        {&speed, kSpeed, 0, -123456789, "-2399807.99"},
        {&speed, kSpeed, 2, INT64_MAX, "Overflow Error"},
        {&angle, kAngle, 0, 2147483647, "12304173.910"},
        {&angle, kAngle, 0, -123456789, "-707355.236"},
        {&angle, kAngle, 1, 2147483647, "214748.3647"},
        {&angle, kAngle, 0, INT64_MAX, "Overflow Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dd->name << " choice " << int(c.code) << " raw " << c.raw);
        units.set(c.unitByte, c.code);
        const auto v = ScaledValue::fromRaw(c.raw, c.dd->resolutionExponent, c.dd->resolutionMultiplier);
        EXPECT_EQ(n2kValueText(v, c.dd, false, unitPreferences()), c.text);
    }
}

TEST(N2KValueText, EveryCatalogueEntryTakesExtremeValuesInEveryUnit)
{
    Units units;
    // Each raw is scaled by the entry's own resolution: zero, +1 and -1, byte and word maxima, the
    // 32-bit maximum, a negative, a large value and both 64-bit limits.
    const int64_t raws[] = {0, 1, -1, 255, 65535, 0x7FFFFFFF, -123456789, 999999999999999LL, INT64_MAX, INT64_MIN};
    // Each preference byte in turn through its codes, the others at their defaults.
    std::vector<UnitPreferences> choices;
    // 7 bytes x 4 codes = 28 choices, each a default UnitPreferences with one byte changed. The
    // Units guard restores the choice once the loops end.
    for (size_t byte = 1; byte < 8; ++byte)
        for (uint8_t code = 0; code < 4; ++code) {
            UnitPreferences p;
            p[byte] = code;
            choices.push_back(p);
        }
    for (size_t i = 0; i < libN2KDDTableSize; ++i) {
        const LibN2KDD_s& dd = libN2KDDTable[i];
        for (const UnitPreferences& p : choices) {
            setUnitPreferences(p);
            for (int64_t raw : raws) {
                const auto v = ScaledValue::fromRaw(raw, dd.resolutionExponent, dd.resolutionMultiplier);
                for (bool user : {false, true}) {
                    const std::string t = n2kValueText(v, &dd, true, unitsFor(user));
                    // An empty text fails the check and stops the test at the first entry that
                    // gives one.
                    ASSERT_FALSE(t.empty()) << dd.name << " raw " << raw;
                    // A conversion that ran out of 64 bits shows "Overflow Error",
                    // never a wrapped number: a large positive value (above any
                    // offset of a unit) stays positive.
                    if (raw > 65535) {
                        ASSERT_NE(t[0], '-') << dd.name << " raw " << raw << ": " << t;
                    }
                }
            }
        }
    }
}

TEST(N2KValueText, EnumerationNamesOfSmallValues)
{
    // The names are made once per DD number and then copied: the same text
    // on every call, and on several threads at once.
    struct Case {
        uint32_t ddNumber;
        uint32_t value;
        const char* text;
    };
    const Case cases[] = {
        {2, 0, " (No,Off,Disabled,Reset,'0')"},
        {2, 3, " (Null, Unavailable, Unknown)"},
        {2, 4, ""},                  // not named
        {2, 259, ""},                // above 255: never named
        {0, 0, ""},                  // a DD that names only 255
        {0, 255, " (No Modifier)"},
        {0x10000, 0, ""},            // past every DD number
    };
    // Every case runs twice, returning false at the first mismatch, so a second call must give the
    // same text as the first.
    auto check = [&] {
        for (int round = 0; round < 2; ++round) {
            for (const Case& c : cases) {
                std::string line = "x";
                TextOut out(line);
                // appendEnumName writes through TextOut into line, and the line is compared only
                // after finish().
                appendEnumName(out, c.ddNumber, c.value);
                out.finish();
                if (line != std::string("x") + c.text)
                    return false;
            }
        }
        return true;
    };
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // Four threads run the same checks at once and report only a count of failed runs.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            if (!check())
                ++failures;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // A single-threaded pass reports each wrong case by DD number and value, which the threaded
    // count cannot.
    for (const Case& c : cases) {
        std::string line = "x";
        TextOut out(line);
        appendEnumName(out, c.ddNumber, c.value);
        out.finish();
        EXPECT_EQ(line, std::string("x") + c.text) << "DD " << c.ddNumber << ", value " << c.value;
    }
}
