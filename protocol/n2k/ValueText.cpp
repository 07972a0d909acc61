/*
 * Turns decoded NMEA 2000 field values into display text. appendN2kValueText picks a case by the
 * dictionary entry's unit category: sentinel statuses are named, and with user units on the value
 * is refined to enough decimal places, scaled by an exact fraction from kConversionFactors (built
 * once from the catalogue's conversion table) and printed with a fixed number of decimals;
 * otherwise it falls back to the catalogue's own text. Each helper writes through a TextOut, and
 * each std::string overload wraps one around its target. Enum descriptions are cached per
 * dictionary number in tables built on first use, and string and DSC address fields have their own
 * formatters.
 */
#include "protocol/n2k/ValueText.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/Format.h"
#include "protocol/n2k/LibN2K.h"
#include "protocol/n2k/LibN2K_Enum.h"
#include "protocol/n2k/UnitPreferences.h"
#include "protocol/values/ByteText.h"

namespace Velmora {

namespace {

bool startsWith(const char* text, const char* prefix)
{
    // A null text never matches; only the prefix's length is compared, so any name that begins
    // with the prefix counts.
    return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool isLatitude(const LibN2KDD_s& dd)
{
    return startsWith(dd.name, "Latitude");
}

bool isPosition(const LibN2KDD_s& dd)
{
    // A position is recognised by its dictionary name, not by its unit category; only Degree
    // fields are tested this way below.
    return isLatitude(dd) || startsWith(dd.name, "Longitude");
}

// Moves the decimal point of the value (x 10^delta) without touching raw.
void shiftExponent(ScaledValue& v, int delta)
{
    const int e = v.exponent + delta;
    // An exponent outside the int8_t range is not stored: the status becomes Overflow and the old
    // exponent stays.
    if (e < -128 || e > 127) {
        v.status = FieldStatus::Overflow;
        return;
    }
    v.exponent = static_cast<int8_t>(e);
}

void appendPositionText(TextOut& text, const ScaledValue& value, const LibN2KDD_s& dd, uint8_t form)
{
    std::string out;
    DmsAngle a;
    // The name decides whether the latitude or the longitude conversion fills the degrees, minutes
    // and hemisphere.
    if (isLatitude(dd))
        value.toLatitudeDms(a);
    else
        value.toLongitudeDms(a);
    const char hemisphere = static_cast<char>(a.hemisphere);
    auto to = std::back_inserter(out);
    fmt::format_to(to, "{:02}", a.degrees);
    out += kDegreeSign;
    // Degrees take at least two digits; the DMS form adds whole minutes and seconds to six places,
    // and any other form adds decimal minutes, such as 34.500000 for 34.5, then the hemisphere
    // character.
    if (form == PositionForm::DegreesMinutesSeconds)
        fmt::format_to(to, " {:02}' {:09.6f}\" {:c}", a.minutes, a.seconds, hemisphere);
    else
        fmt::format_to(to, " {:09.6f}' {:c}", a.decimalMinutes, hemisphere);
    text.put(out);
}

// Gives the value at least the digits that its text will show before a
// conversion offsets or divides it; a finer value keeps its own digits, which
// a coarser exponent would round away (0.1 L steps held in cubic metres, or
// 0.1 K less 273.15).
void refine(ScaledValue& v, int8_t exponent)
{
    // Only a coarser value is rescaled: exponent -1 with a target of -2 becomes -2, while exponent
    // -4 keeps its four places.
    if (v.exponent > exponent)
        v.rescale(exponent);
}

// Every unit conversion of the value texts, as an exact fraction that
// ScaledValue::mulDiv applies with rounding.
enum class Conversion : uint8_t {
    DegreesToRadians,
    RadiansToDegrees,
    CelsiusToFahrenheit,
    KilometresToStatuteMiles,
    KilometresToNauticalMiles,
    CubicMetresToUsGallons,
    CubicMetresToLitres,
    MetresPerSecondToMph,
    MetresPerSecondToKmh,
    MetresPerSecondToKnots,
    PascalsToBar,
    PascalsToKiloPascals,
    PascalsToPsi,
    Count,
};

// A value becomes value times multiply divided by divide.
struct Factor {
    int32_t multiply;
    uint32_t divide;
};

// Rows of the catalogue's unit conversion table: how many of the base unit
// make one of another unit.
constexpr size_t kRowRadiansPerDegree = 1;
constexpr size_t kRowMetresPerNauticalMile = 7;
constexpr size_t kRowPascalsPerBar = 10;
constexpr size_t kRowMetresPerSecondPerKnot = 12;
constexpr size_t kRowMetresPerSecondPerKmh = 13;
constexpr size_t kRowMetresPerSecondPerMph = 14;
constexpr size_t kRowKelvinAtZeroCelsius = 15;

// Into the unit the row names, and out of it.
Factor fromRow(size_t row)
{
    // fromRow multiplies by the row's numerator over its denominator; intoRowUnit divides by that
    // ratio, so metres per second over metres per second per knot gives knots.
    const LibN2KUnitConv_s& r = libN2KUnitConvTable[row];
    return {static_cast<int32_t>(r.numerator), r.denominator};
}
Factor intoRowUnit(size_t row)
{
    const LibN2KUnitConv_s& r = libN2KUnitConvTable[row];
    return {static_cast<int32_t>(r.denominator), r.numerator};
}

// The factors, taken from the catalogue's table wherever it has them.
std::array<Factor, size_t(Conversion::Count)> makeConversionFactors()
{
    std::array<Factor, size_t(Conversion::Count)> f {};
    auto set = [&f](Conversion c, Factor factor) { f[size_t(c)] = factor; };
    set(Conversion::DegreesToRadians, fromRow(kRowRadiansPerDegree));
    set(Conversion::RadiansToDegrees, intoRowUnit(kRowRadiansPerDegree));
    set(Conversion::CelsiusToFahrenheit, {9, 5});
    set(Conversion::KilometresToStatuteMiles, {1000000, 1609344});
    // The nautical-mile factor is multiplied by 1000 because the Metre case has already moved the
    // value into kilometres.
    const Factor nauticalMiles = intoRowUnit(kRowMetresPerNauticalMile);
    set(Conversion::KilometresToNauticalMiles, {1000 * nauticalMiles.multiply, nauticalMiles.divide});
    set(Conversion::CubicMetresToUsGallons, {264172, 1000});
    set(Conversion::CubicMetresToLitres, {1000, 1});
    set(Conversion::MetresPerSecondToMph, intoRowUnit(kRowMetresPerSecondPerMph));
    set(Conversion::MetresPerSecondToKmh, intoRowUnit(kRowMetresPerSecondPerKmh));
    set(Conversion::MetresPerSecondToKnots, intoRowUnit(kRowMetresPerSecondPerKnot));
    set(Conversion::PascalsToBar, intoRowUnit(kRowPascalsPerBar));
    set(Conversion::PascalsToKiloPascals, {1, 1000});
    set(Conversion::PascalsToPsi, {10, 68947});
    return f;
}

// Built once when the program starts; convert indexes it by the Conversion value.
const std::array<Factor, size_t(Conversion::Count)> kConversionFactors = makeConversionFactors();

// 0 degrees Celsius in kelvin, and in degrees Fahrenheit.
ScaledValue kelvinAtZeroCelsius()
{
    const LibN2KUnitConv_s& r = libN2KUnitConvTable[kRowKelvinAtZeroCelsius];
    // The row's offset, kept as mantissa and exponent so the subtraction stays exact.
    return ScaledValue::fromRaw(r.offsetMantissa, static_cast<int8_t>(r.offsetExponent));
}
constexpr uint32_t kFahrenheitAtZeroCelsius = 32;

void convert(ScaledValue& v, Conversion c)
{
    const Factor& f = kConversionFactors[static_cast<size_t>(c)];
    // The whole conversion is one multiply and divide, and mulDiv rounds the result.
    v.mulDiv(f.multiply, f.divide);
}

// Pascals in the chosen pressure unit.
void appendPressureText(TextOut& out, ScaledValue v, uint8_t unit)
{
    // Each unit refines before it converts and then prints a fixed number of decimals: three for
    // bar, two for kilopascals and psi; any other code is treated as psi.
    switch (unit) {
    case PressureUnit::Bar:
        refine(v, -4);
        convert(v, Conversion::PascalsToBar);
        return appendScaledValueText(out, v, 3);
    case PressureUnit::KiloPascal:
        refine(v, -2);
        convert(v, Conversion::PascalsToKiloPascals);
        return appendScaledValueText(out, v, 2);
    default:
        refine(v, -3);
        convert(v, Conversion::PascalsToPsi);
        return appendScaledValueText(out, v, 2);
    }
}

} // namespace

std::string ddUnitName(const LibN2KDD_s* dd)
{
    // A null entry or a null name gives an empty string.
    return dd != nullptr && dd->unitName != nullptr ? dd->unitName : "";
}

namespace {

bool hasUnitName(const LibN2KDD_s* dd)
{
    // Unlike ddUnitName, an empty name counts as no name here.
    return dd != nullptr && dd->unitName != nullptr && *dd->unitName != '\0';
}

} // namespace

void appendUnitName(const LibN2KDD_s* dd, TextOut& text, bool enabled)
{
    // The name follows a single space, and only when enabled.
    if (enabled && hasUnitName(dd)) {
        text.put(' ');
        text.put(dd->unitName);
    }
}

void appendUnitName(const LibN2KDD_s* dd, std::string& text, bool enabled)
{
    TextOut out(text);
    appendUnitName(dd, out, enabled);
}

void appendPluralUnitName(const LibN2KDD_s* dd, TextOut& text)
{
    // No enabled flag here: callers decide, and the plural is written only when the singular name
    // is non-empty.
    if (hasUnitName(dd) && dd->unitPlural != nullptr) {
        text.put(' ');
        text.put(dd->unitPlural);
    }
}

void appendValueWithUnits(TextOut& out, const ScaledValue& value, const LibN2KDD_s* dd, bool enabled)
{
    // Units are written only when enabled, and in plural form.
    appendScaledValueText(out, value, -1);
    if (enabled)
        appendPluralUnitName(dd, out);
}

void appendValueWithUnits(std::string& out, const ScaledValue& value, const LibN2KDD_s* dd, bool enabled)
{
    TextOut text(out);
    appendValueWithUnits(text, value, dd, enabled);
}

std::string valueWithUnits(const ScaledValue& value, const LibN2KDD_s* dd, bool enabled)
{
    std::string text;
    appendValueWithUnits(text, value, dd, enabled);
    return text;
}

std::string enumValueText(uint32_t ddNumber, const ScaledValue& value)
{
    // An invalid value gives empty text, as does a raw value with no catalogue entry or no
    // description.
    if (!value.isValid())
        return {};
    const LibN2KEnum_s* e = findDdEnumValue(ddNumber, static_cast<uint32_t>(value.raw));
    return e != nullptr && e->description != nullptr ? e->description : "";
}

// The cases of appendN2kValueText below that, without user units, reach
// the plain rule at its end.
bool catalogueTextIsPlain(const LibN2KDD_s* dd)
{
    // Must agree with the user-units-off paths of appendN2kValueText: non-position degrees and
    // every category that breaks reach appendDefaultN2kValueText, while positions, dates, radians,
    // times and Peukert exponents return their own text. A change to one switch needs the same
    // change to the other.
    if (dd == nullptr)
        return false;
    switch (dd->unitCategory) {
    case UnitCategory::Degree:
        return !isPosition(*dd);
    case UnitCategory::Date:
    case UnitCategory::Radian:
    case UnitCategory::RadianPerSecond:
    case UnitCategory::Second:
    case UnitCategory::PeukertExp:
        return false;
    default:
        return true;
    }
}

bool catalogueTextIsPositionInRadians(const LibN2KDD_s* dd)
{
    // Such a field is shown in radians when user units are off.
    return dd != nullptr && dd->unitCategory == UnitCategory::Degree && isPosition(*dd);
}

void appendRadiansOfDegrees(TextOut& out, ScaledValue v)
{
    // Without user units a position is shown in radians.
    convert(v, Conversion::DegreesToRadians);
    appendScaledValueText(out, v, -1);
}

void appendCataloguePositionInRadians(TextOut& out, const ScaledValue& value)
{
    // Applies the same status test as appendN2kValueText before converting.
    if (value.status != FieldStatus::Valid && value.status != FieldStatus::Derived) {
        out.put(fieldStatusName(value.status));
        return;
    }
    appendRadiansOfDegrees(out, value);
}

bool catalogueTextIsValueWithUnits(const LibN2KDD_s* dd)
{
    return dd != nullptr &&
           (dd->unitCategory == UnitCategory::Radian || dd->unitCategory == UnitCategory::RadianPerSecond);
}

namespace {

// One slot for each 16-bit dictionary number.
constexpr uint32_t kDdNumbers = 0x10000;
constexpr uint32_t kNamedValues = EnumNameTexts::kValues;

// A slot stays null until its table is built; once stored, a table is never replaced or freed, so
// a reader may keep the pointer.
std::atomic<const EnumNameTexts*> enumNameTables[kDdNumbers];

[[gnu::noinline]] const EnumNameTexts& makeEnumNameTexts(uint32_t ddNumber)
{
    // The mutex serialises builds, and the slot is checked again under the lock, so two threads
    // that both miss the fast path end up with the same single table.
    static std::mutex mutex;
    static std::vector<std::unique_ptr<EnumNameTexts>> made;
    const std::lock_guard lock(mutex);
    if (const EnumNameTexts* ready = enumNameTables[ddNumber].load(std::memory_order_acquire))
        return *ready;
    auto table = std::make_unique<EnumNameTexts>();
    // starts[v] is the offset of value v's text in chars, and the extra slot closes the last
    // range, so v's text is chars from starts[v] up to starts[v + 1].
    std::array<size_t, kNamedValues + 1> starts{};
    for (uint32_t value = 0; value < kNamedValues; ++value) {
        // With "Off" for 0 and no description for 1, chars becomes " (Off)", starts runs 0, 6, 6,
        // and the texts are " (Off)" and "".
        starts[value] = table->chars.size();
        const LibN2KEnum_s* e = findDdEnumValue(ddNumber, value);
        if (e != nullptr && e->description != nullptr && *e->description != '\0') {
            table->chars += " (";
            table->chars += e->description;
            table->chars += ')';
        }
    }
    starts[kNamedValues] = table->chars.size();
    // Views are taken only once chars is complete, because further appends could reallocate it and
    // leave earlier views dangling.
    for (uint32_t value = 0; value < kNamedValues; ++value)
        table->texts[value] = std::string_view(table->chars).substr(starts[value], starts[value + 1] - starts[value]);
    // The release store comes after every text is filled, so a reader that loads with acquire sees
    // a whole table; made keeps ownership.
    enumNameTables[ddNumber].store(table.get(), std::memory_order_release);
    made.push_back(std::move(table));
    return *made.back();
}

} // namespace

const EnumNameTexts* enumNameTexts(uint32_t ddNumber)
{
    // Dictionary numbers past 16 bits have no table.
    if (ddNumber >= kDdNumbers)
        return nullptr;
    const EnumNameTexts* table = enumNameTables[ddNumber].load(std::memory_order_acquire);
    return table != nullptr ? table : &makeEnumNameTexts(ddNumber);
}

void appendEnumName(TextOut& text, uint32_t ddNumber, uint32_t value)
{
    // A value past the table's range writes nothing, as does a dictionary number with no table.
    if (value >= kNamedValues)
        return;
    if (const EnumNameTexts* table = enumNameTexts(ddNumber))
        text.put(table->texts[value]);
}

void appendN2kValueText(std::string& out, const ScaledValue& value, const LibN2KDD_s* dd, bool unitsInValue,
                        const UnitPreferences& units)
{
    TextOut text(out);
    appendN2kValueText(text, value, dd, unitsInValue, units);
}

void appendN2kValueText(TextOut& out, const ScaledValue& value, const LibN2KDD_s* dd, bool unitsInValue,
                        const UnitPreferences& p)
{
    if (dd == nullptr) {
        out.put("Null LibN2KDD_s");
        return;
    }
    // A field's sentinel codes (out of range included) are named, never
    // shown as numbers.
    if (value.status != FieldStatus::Valid && value.status != FieldStatus::Derived) {
        out.put(fieldStatusName(value.status));
        return;
    }
    // Everything below works on a copy, since refining and converting change the value.
    const bool userUnits = p.userUnits != 0;
    ScaledValue v = value;
    switch (dd->unitCategory) {
    case UnitCategory::Degree:
        // A position is shown in radians without user units; with them, in decimal degrees or in
        // the chosen minutes form.
        if (isPosition(*dd)) {
            if (!userUnits)
                return appendRadiansOfDegrees(out, v);
            if (p.position == PositionForm::DecimalDegrees)
                return appendDegreesText(out, v);
            if (!v.isValid())
                return appendFieldStatusText(out, v);
            return appendPositionText(out, v, *dd, p.position);
        }
        if (userUnits)
            return appendDegreesText(out, v);
        break;
    case UnitCategory::Date: {
        CalendarDate d;
        // Written as day, month and year in two-digit groups separated by '/'.
        v.toDate(d);
        return appendTwoDigitGroups(out, d.day, d.month, d.year, '/');
    }
    case UnitCategory::Kelvin: {
        if (!userUnits || p.temperature == TemperatureUnit::Kelvin)
            break;
        // Two places are kept so the offset's decimals survive: 300 K becomes 26.85 Celsius, and
        // with Fahrenheit chosen 26.85 times 9/5 plus 32 gives 80.33.
        refine(v, -2);
        const ScaledValue zeroCelsius = kelvinAtZeroCelsius();
        v.subtract(static_cast<uint32_t>(zeroCelsius.raw), zeroCelsius.exponent);
        if (p.temperature == TemperatureUnit::Fahrenheit) {
            convert(v, Conversion::CelsiusToFahrenheit);
            v.add(kFahrenheitAtZeroCelsius, 0);
        }
        return appendScaledValueText(out, v, 2);
    }
    case UnitCategory::Metre:
        if (!userUnits)
            break;
        // Moving the point three places turns metres into kilometres exactly: raw 1500 at exponent
        // 0 becomes 1.500. Any distance code other than statute miles or kilometres gives nautical
        // miles.
        shiftExponent(v, -3); // kilometres
        refine(v, -3);
        if (p.distance == DistanceUnit::StatuteMiles)
            convert(v, Conversion::KilometresToStatuteMiles);
        else if (p.distance != DistanceUnit::Kilometres)
            convert(v, Conversion::KilometresToNauticalMiles);
        return appendScaledValueText(out, v, 3);
    case UnitCategory::CubicMetre:
    case UnitCategory::CubicMetresPerHour:
        if (!userUnits)
            break;
        // Litres are an exact times-1000 conversion and need no refining; gallons first keep two
        // places.
        if (p.volume == VolumeUnit::UsGallons) {
            refine(v, -2);
            convert(v, Conversion::CubicMetresToUsGallons);
        } else {
            convert(v, Conversion::CubicMetresToLitres);
        }
        return appendScaledValueText(out, v, 2);
    case UnitCategory::MetrePerSecond:
        if (!userUnits)
            break;
        // Any speed code other than Mph and Kmh gives knots.
        refine(v, -2);
        if (p.speed == SpeedUnit::Mph)
            convert(v, Conversion::MetresPerSecondToMph);
        else if (p.speed == SpeedUnit::Kmh)
            convert(v, Conversion::MetresPerSecondToKmh);
        else
            convert(v, Conversion::MetresPerSecondToKnots);
        return appendScaledValueText(out, v, 2);
    case UnitCategory::Pascal:
        if (!userUnits)
            break;
        return appendPressureText(out, v, p.pressure);
    case UnitCategory::KiloPascal:
        // Whole kilopascals are pascals three places further left.
        if (!userUnits)
            break;
        // Moving the point three places turns kilopascals into pascals, and the value then takes
        // the Pascal path.
        shiftExponent(v, 3);
        return appendPressureText(out, v, p.pressure);
    case UnitCategory::Radian:
    case UnitCategory::RadianPerSecond:
        // Without user units the catalogue writes the text; with radians chosen the value keeps
        // its plural unit name; with degrees it is printed to three places, labelled only when
        // unitsInValue.
        if (!userUnits)
            return appendCatalogueValueWithUnits(out, v, *dd, unitsInValue);
        if (p.angle == AngleUnit::Radians)
            return appendValueWithUnits(out, v, dd, unitsInValue);
        refine(v, -3);
        convert(v, Conversion::RadiansToDegrees);
        appendScaledValueText(out, v, 3);
        if (unitsInValue)
            out.put(" Degrees");
        return;
    case UnitCategory::Second:
        // Seconds are always shown as a time of day, with or without user units.
        return appendTimeOfDayText(out, v);
    case UnitCategory::PeukertExp:
        return appendScaledValueText(out, v, -1);
    default:
        break;
    }
    // Reached by categories with no case of their own and by every case that breaks when user
    // units are off.
    appendDefaultN2kValueText(out, v, *dd, unitsInValue);
}

std::string n2kValueText(const ScaledValue& value, const LibN2KDD_s* dd, bool unitsInValue,
                         const UnitPreferences& units)
{
    std::string text;
    appendN2kValueText(text, value, dd, unitsInValue, units);
    return text;
}

void appendN2kStringText(std::string& out, const uint8_t* bytes, size_t length)
{
    TextOut text(out);
    appendN2kStringText(text, bytes, length);
}

void appendN2kStringText(TextOut& out, const uint8_t* bytes, size_t length)
{
    // The faults are written into their own string first: they are rare.
    std::string fault;
    auto to = std::back_inserter(fault);
    // The two header bytes must be there before either can be read.
    if (bytes == nullptr || length < 2) {
        fmt::format_to(to, "Buffer size gievn is too small [Size={}, Expected {}]", length, 2);
        return out.put(fault);
    }
    // Byte 0 is the total length, the two header bytes included, and byte 1 is the type; only type
    // 1 is accepted. For 05 01 'A' 'B' 'C' the text is "ABC"; bytes after the total are ignored,
    // and a total under 2 writes nothing.
    const unsigned total = bytes[0];
    const unsigned type = bytes[1];
    if (type != 1) {
        fmt::format_to(to, "Not a valid string type [Code={}]", type);
        return out.put(fault);
    }
    if (total > length) {
        fmt::format_to(to, "Buffer size gievn is too small [Size={}, Expected {}]", length, total);
        return out.put(fault);
    }
    if (total >= 2)
        appendAsciiText(out, bytes + 2, total - 2);
}

std::string n2kStringText(const uint8_t* bytes, size_t length)
{
    std::string text;
    appendN2kStringText(text, bytes, length);
    return text;
}

void appendDscAddressText(TextOut& out, const uint8_t* bytes, size_t length)
{
    // Exactly five bytes are required; each byte below 100 is written as two decimal digits and
    // any other byte is skipped, so 12 34 56 78 90 gives "1234567890".
    if (bytes == nullptr || length != 5) {
        out.put("Error - DSC Message address not 5 bytes");
        return;
    }
    for (size_t i = 0; i < 5; ++i) {
        if (bytes[i] >= 100)
            continue;
        out.put(static_cast<char>('0' + bytes[i] / 10));
        out.put(static_cast<char>('0' + bytes[i] % 10));
    }
}

void appendDscAddressText(std::string& out, const uint8_t* bytes, size_t length)
{
    TextOut text(out);
    appendDscAddressText(text, bytes, length);
}

std::string dscAddressText(const uint8_t* bytes, size_t length)
{
    std::string text;
    appendDscAddressText(text, bytes, length);
    return text;
}

} // namespace Velmora
