#include "protocol/n2k/ValueText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "protocol/core/DecimalDigits.h"
#include "protocol/n2k/UnitPreferences.h"
#include "platform/Format.h"
#include "protocol/n2k/LibN2K.h"
#include "protocol/n2k/LibN2K_Enum.h"
#include "protocol/core/HexDigits.h"
#include "protocol/core/VelmBuf.h"

namespace Velmora {

namespace {

const char* const kStatusNames[] = {
    "Valid",
    "Derived",
    "Out of range",
    "Invalid",
    "Data not available",
    "Time Out",
    "Error",
    "Sign Error",
    "Multipler set to zero",
    "Overflow Error",
    "RESERVED",
    "N183 Units Incorrect",
    "N183 Units Missing",
    "No Data Yet",
    "Access to the status flag was invalid",
};

const char* const kControlNames[32] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT", "LF", "VT", "FF", "CR", "SO", "SI",
    "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US",
};

uint64_t magnitude(int64_t v)
{
    return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

// The number in at least `width` characters, zeros between its sign and its
// digits, as "{:0N}" formats it.
void appendZeroPadded(std::string& text, int64_t n, size_t width)
{
    char digits[24];
    const auto count = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, magnitude(n)).ptr - digits);
    const size_t used = count + (n < 0 ? 1 : 0);
    if (n < 0)
        text += '-';
    if (used < width)
        text.append(width - used, '0');
    text.append(digits, count);
}

// Three numbers of at least two digits, joined: "hh:mm:ss", "dd/mm/yyyy".
void appendTwoDigitGroups(std::string& text, int64_t a, int64_t b, int64_t c, char separator)
{
    appendZeroPadded(text, a, 2);
    text += separator;
    appendZeroPadded(text, b, 2);
    text += separator;
    appendZeroPadded(text, c, 2);
}

constexpr std::array<uint64_t, 20> kPowersOfTen = [] {
    std::array<uint64_t, 20> powers{};
    uint64_t p = 1;
    for (uint64_t& power : powers) {
        power = p;
        p *= 10;
    }
    return powers;
}();

using Velmora::putDigitsBackwards;

// The whole part of mag / 10^places; mag keeps the places.
template <size_t places>
uint64_t splitPlaces(uint64_t& mag)
{
    constexpr uint64_t power = kPowersOfTen[places];
    const uint64_t whole = mag / power;
    mag -= whole * power;
    return whole;
}

// The same with exactly `count` digits, zeros in front (n < 10^count).
char* putDigitsBackwards(char* end, uint64_t n, size_t count)
{
    char* p = putDigitsBackwards(end, n);
    while (static_cast<size_t>(end - p) < count)
        *--p = '0';
    return p;
}

// The magnitude with the multiplier applied (a negative one divides,
// truncating), written with its decimal point, and the sign.
void appendDecimalText(std::string& out, uint64_t mag, int8_t exponent, int8_t multiplier, bool negative)
{
    if (multiplier > 1) {
        if (__builtin_mul_overflow(mag, static_cast<uint64_t>(multiplier), &mag)) {
            out += fieldStatusName(FieldStatus::Overflow);
            return;
        }
    } else if (multiplier < -1) {
        mag /= static_cast<uint64_t>(-static_cast<int>(multiplier));
    }
    // Written backwards into one buffer and appended once: these texts are
    // most of what a large export writes. At most 128 places and the zero
    // before the point, or 20 digits and 127 zeros, and the sign.
    char buffer[160];
    char* const end = buffer + sizeof buffer;
    char* p = end;
    if (exponent >= 0) {
        // Most numbers are whole at exponent 0: no call to fill nothing.
        if (exponent > 0) {
            p -= exponent;
            std::memset(p, '0', static_cast<size_t>(exponent));
        }
        p = putDigitsBackwards(p, mag);
    } else {
        // The places, then the point, then the whole part (at least a zero).
        const auto places = static_cast<size_t>(-static_cast<int>(exponent));
        uint64_t whole = 0;
        // The usual few places divide by a constant, which compiles to a
        // multiplication; a division by a table entry costs many times that.
        switch (places) {
        case 1:
            whole = splitPlaces<1>(mag);
            break;
        case 2:
            whole = splitPlaces<2>(mag);
            break;
        case 3:
            whole = splitPlaces<3>(mag);
            break;
        case 4:
            whole = splitPlaces<4>(mag);
            break;
        case 5:
            whole = splitPlaces<5>(mag);
            break;
        case 6:
            whole = splitPlaces<6>(mag);
            break;
        case 7:
            whole = splitPlaces<7>(mag);
            break;
        default:
            if (places < kPowersOfTen.size()) {
                whole = mag / kPowersOfTen[places];
                mag %= kPowersOfTen[places];
            }
            break;
        }
        p = putDigitsBackwards(p, mag, places);
        *--p = '.';
        p = putDigitsBackwards(p, whole);
    }
    if (negative)
        *--p = '-';
    out.append(p, static_cast<size_t>(end - p));
}

bool startsWith(const char* text, const char* prefix)
{
    return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool isLatitude(const LibN2KDD_s& dd)
{
    return startsWith(dd.name, "Latitude");
}

bool isPosition(const LibN2KDD_s& dd)
{
    return isLatitude(dd) || startsWith(dd.name, "Longitude");
}

// Moves the decimal point of the value (x 10^delta) without touching raw.
void shiftExponent(ScaledValue& v, int delta)
{
    const int e = v.exponent + delta;
    if (e < -128 || e > 127) {
        v.status = FieldStatus::Overflow;
        return;
    }
    v.exponent = static_cast<int8_t>(e);
}

// The rule for every value without a conversion of its own: the number, the
// unit when asked for, and the enumeration name when the value has one.
void appendDefaultValueText(std::string& text, const ScaledValue& value, const LibN2KDD_s& dd, bool unitsInValue)
{
    // A uint64 field from 2^63 up (an ISO NAME with its top bit set) keeps its
    // bits in the signed raw value: write them as the unsigned number they are.
    const bool unsignedBits = dd.formatCode == N2KFormat::Uint64 && value.raw < 0 && value.isValid();
    if (unsignedBits)
        appendDecimalText(text, static_cast<uint64_t>(value.raw), value.exponent, value.multiplier, false);
    else
        appendScaledValueText(text, value, -1);
    appendUnitName(&dd, text, unitsInValue);
    if (value.isValid()) {
        const LibN2KEnum_s* e = findDdEnumValue(dd.ddNumber, static_cast<uint32_t>(value.raw));
        if (e != nullptr && e->description != nullptr && *e->description != '\0') {
            text += " (";
            text += e->description;
            text += ')';
        }
    }
}

void appendPositionText(std::string& out, const ScaledValue& value, const LibN2KDD_s& dd, uint8_t form)
{
    DmsAngle a;
    if (isLatitude(dd))
        value.toLatitudeDms(a);
    else
        value.toLongitudeDms(a);
    const char hemisphere = static_cast<char>(a.hemisphere);
    auto to = std::back_inserter(out);
    fmt::format_to(to, "{:02}", a.degrees);
    out += kDegreeSign;
    if (form == PositionForm::DegreesMinutesSeconds)
        fmt::format_to(to, " {:02}' {:09.6f}\" {:c}", a.minutes, a.seconds, hemisphere);
    else
        fmt::format_to(to, " {:09.6f}' {:c}", a.decimalMinutes, hemisphere);
}

// Gives the value at least the digits that its text will show before a
// conversion offsets or divides it; a finer value keeps its own digits, which
// a coarser exponent would round away (0.1 L steps held in cubic metres, or
// 0.1 K less 273.15).
void refine(ScaledValue& v, int8_t exponent)
{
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

const std::array<Factor, size_t(Conversion::Count)> kConversionFactors = makeConversionFactors();

// 0 degrees Celsius in kelvin, and in degrees Fahrenheit.
ScaledValue kelvinAtZeroCelsius()
{
    const LibN2KUnitConv_s& r = libN2KUnitConvTable[kRowKelvinAtZeroCelsius];
    return ScaledValue::fromRaw(r.offsetMantissa, static_cast<int8_t>(r.offsetExponent));
}
constexpr uint32_t kFahrenheitAtZeroCelsius = 32;

void convert(ScaledValue& v, Conversion c)
{
    const Factor& f = kConversionFactors[static_cast<size_t>(c)];
    v.mulDiv(f.multiply, f.divide);
}

// Pascals in the chosen pressure unit.
void appendPressureText(std::string& out, ScaledValue v, uint8_t unit)
{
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

const char* fieldStatusName(FieldStatus status)
{
    const auto code = static_cast<int32_t>(status);
    if (code < 0 || code >= static_cast<int32_t>(std::size(kStatusNames)))
        return "Unknown field status!!";
    return kStatusNames[code];
}

void appendFieldStatusText(std::string& out, const ScaledValue& value)
{
    if (isRenderableStatus(value.status) && value.multiplier == 0)
        out += fieldStatusName(FieldStatus::MultiplierZero);
    else
        out += fieldStatusName(value.status);
}

std::string fieldStatusText(const ScaledValue& value)
{
    std::string text;
    appendFieldStatusText(text, value);
    return text;
}

void appendScaledValueText(std::string& out, const ScaledValue& value, int8_t decimals)
{
    if (!value.isValid())
        return appendFieldStatusText(out, value);
    const bool negative = value.raw < 0;
    ScaledValue v = value;
    if (decimals >= 0) {
        v.rescale(static_cast<int8_t>(-decimals));
        if (!v.isValid())
            return appendFieldStatusText(out, v);
    }
    appendDecimalText(out, magnitude(v.raw), v.exponent, v.multiplier, negative);
}

std::string scaledValueText(const ScaledValue& value, int8_t decimals)
{
    std::string text;
    appendScaledValueText(text, value, decimals);
    return text;
}

void appendDegreesText(std::string& out, const ScaledValue& value)
{
    appendScaledValueText(out, value, -1);
    out += kDegreeSign;
}

std::string degreesText(const ScaledValue& value)
{
    std::string text;
    appendDegreesText(text, value);
    return text;
}

void appendTimeOfDayText(std::string& out, const ScaledValue& value)
{
    // Signed durations (a time to a mark already passed) keep their sign.
    if (value.isValid() && value.raw < 0 && value.raw != INT64_MIN) {
        ScaledValue magnitude = value;
        magnitude.raw = -value.raw;
        out += '-';
        return appendTimeOfDayText(out, magnitude);
    }
    ClockTime t;
    value.toTimeOfDay(t);
    const int64_t milliseconds = t.microseconds / 1000;
    appendTwoDigitGroups(out, t.hours, t.minutes, t.seconds, ':');
    if (milliseconds != 0) {
        out += '.';
        appendZeroPadded(out, milliseconds, 3);
    }
    if (!value.isValid())
        out += "(Invalid)";
}

std::string timeOfDayText(const ScaledValue& value)
{
    std::string text;
    appendTimeOfDayText(text, value);
    return text;
}

std::string ddUnitName(const LibN2KDD_s* dd)
{
    return dd != nullptr && dd->unitName != nullptr ? dd->unitName : "";
}

namespace {

bool hasUnitName(const LibN2KDD_s* dd)
{
    return dd != nullptr && dd->unitName != nullptr && *dd->unitName != '\0';
}

} // namespace

void appendUnitName(const LibN2KDD_s* dd, std::string& text, bool enabled)
{
    if (enabled && hasUnitName(dd)) {
        text += ' ';
        text += dd->unitName;
    }
}

void appendValueWithUnits(std::string& out, const ScaledValue& value, const LibN2KDD_s* dd, bool enabled)
{
    appendScaledValueText(out, value, -1);
    if (enabled && hasUnitName(dd) && dd->unitPlural != nullptr) {
        out += ' ';
        out += dd->unitPlural;
    }
}

std::string valueWithUnits(const ScaledValue& value, const LibN2KDD_s* dd, bool enabled)
{
    std::string text;
    appendValueWithUnits(text, value, dd, enabled);
    return text;
}

std::string enumValueText(uint32_t ddNumber, const ScaledValue& value)
{
    if (!value.isValid())
        return {};
    const LibN2KEnum_s* e = findDdEnumValue(ddNumber, static_cast<uint32_t>(value.raw));
    return e != nullptr && e->description != nullptr ? e->description : "";
}

void appendN2kValueText(std::string& out, const ScaledValue& value, const LibN2KDD_s* dd, bool unitsInValue,
                        const UnitPreferences& p)
{
    if (dd == nullptr) {
        out += "Null LibN2KDD_s";
        return;
    }
    // A field's sentinel codes (out of range included) are named, never
    // shown as numbers.
    if (value.status != FieldStatus::Valid && value.status != FieldStatus::Derived) {
        out += fieldStatusName(value.status);
        return;
    }
    const bool userUnits = p.userUnits != 0;
    ScaledValue v = value;
    switch (dd->unitCategory) {
    case UnitCategory::Degree:
        if (isPosition(*dd)) {
            if (!userUnits) {
                // Without user units a position is shown in radians.
                convert(v, Conversion::DegreesToRadians);
                return appendScaledValueText(out, v, -1);
            }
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
        v.toDate(d);
        return appendTwoDigitGroups(out, d.day, d.month, d.year, '/');
    }
    case UnitCategory::Kelvin: {
        if (!userUnits || p.temperature == TemperatureUnit::Kelvin)
            break;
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
        shiftExponent(v, 3);
        return appendPressureText(out, v, p.pressure);
    case UnitCategory::Radian:
    case UnitCategory::RadianPerSecond:
        if (!userUnits || p.angle == AngleUnit::Radians)
            return appendValueWithUnits(out, v, dd, unitsInValue);
        refine(v, -3);
        convert(v, Conversion::RadiansToDegrees);
        appendScaledValueText(out, v, 3);
        if (unitsInValue)
            out += " Degrees";
        return;
    case UnitCategory::Second:
        return appendTimeOfDayText(out, v);
    case UnitCategory::PeukertExp:
        return appendScaledValueText(out, v, -1);
    default:
        break;
    }
    appendDefaultValueText(out, v, *dd, unitsInValue);
}

std::string n2kValueText(const ScaledValue& value, const LibN2KDD_s* dd, bool unitsInValue,
                         const UnitPreferences& units)
{
    std::string text;
    appendN2kValueText(text, value, dd, unitsInValue, units);
    return text;
}



void appendBinaryDigitsText(std::string& out, const ScaledValue& value, unsigned count, bool keepLeadingZeros)
{
    // Eight digits per byte value, most significant first.
    static constexpr std::array<std::array<char, 8>, 256> kByteDigits = [] {
        std::array<std::array<char, 8>, 256> table{};
        for (unsigned b = 0; b < 256; ++b)
            for (unsigned i = 0; i < 8; ++i)
                table[b][i] = static_cast<char>('0' + ((b >> (7 - i)) & 1));
        return table;
    }();
    const unsigned n = std::min(count, 64u);
    uint64_t bits = static_cast<uint64_t>(value.raw);
    if (n < 64)
        bits &= (uint64_t(1) << n) - 1;
    unsigned width = n;
    if (!keepLeadingZeros)
        width = bits == 0 ? 0 : 64 - static_cast<unsigned>(__builtin_clzll(bits));
    if (width == 0) {
        out += '0';
        return;
    }
    // All 64 digits, of which the last `width` are the text.
    char digits[64];
    for (unsigned byte = 0; byte < 8; ++byte)
        std::memcpy(digits + 8 * byte, kByteDigits[(bits >> (8 * (7 - byte))) & 0xFF].data(), 8);
    out.append(digits + 64 - width, width);
}

std::string binaryDigitsText(const ScaledValue& value, unsigned count, bool keepLeadingZeros)
{
    std::string text;
    appendBinaryDigitsText(text, value, count, keepLeadingZeros);
    return text;
}

void appendAsciiText(std::string& out, const uint8_t* bytes, size_t length)
{
    if (bytes == nullptr)
        return;
    size_t n = 0;
    while (n < length && bytes[n] < 0x80)
        ++n;
    out.append(reinterpret_cast<const char*>(bytes), n);
}

std::string asciiText(const uint8_t* bytes, size_t length)
{
    std::string text;
    appendAsciiText(text, bytes, length);
    return text;
}

std::string textFromBytes(const uint8_t* bytes, unsigned length)
{
    return asciiText(bytes, length);
}

void appendN2kStringText(std::string& out, const uint8_t* bytes, size_t length)
{
    auto to = std::back_inserter(out);
    // The two header bytes must be there before either can be read.
    if (bytes == nullptr || length < 2) {
        fmt::format_to(to, "Buffer size gievn is too small [Size={}, Expected {}]", length, 2);
        return;
    }
    const unsigned total = bytes[0];
    const unsigned type = bytes[1];
    if (type != 1) {
        fmt::format_to(to, "Not a valid string type [Code={}]", type);
        return;
    }
    if (total > length) {
        fmt::format_to(to, "Buffer size gievn is too small [Size={}, Expected {}]", length, total);
        return;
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

void appendDscAddressText(std::string& out, const uint8_t* bytes, size_t length)
{
    if (bytes == nullptr || length != 5) {
        out += "Error - DSC Message address not 5 bytes";
        return;
    }
    for (size_t i = 0; i < 5; ++i) {
        if (bytes[i] >= 100)
            continue;
        out += static_cast<char>('0' + bytes[i] / 10);
        out += static_cast<char>('0' + bytes[i] % 10);
    }
}

std::string dscAddressText(const uint8_t* bytes, size_t length)
{
    std::string text;
    appendDscAddressText(text, bytes, length);
    return text;
}

std::string asciiCharName(uint8_t byte)
{
    if (byte < 32)
        return kControlNames[byte];
    if (byte == 127)
        return "DEL";
    if (byte > 127)
        return {};
    return std::string(1, static_cast<char>(byte));
}

const char* lookupKeyText(const KeyText* table, unsigned count, int key)
{
    if (table == nullptr || count == 0)
        return "";
    for (unsigned i = 0; i < count; ++i)
        if (table[i].key == key)
            return table[i].text;
    return table[0].text;
}

void appendBytesToHexText(std::string& out, const uint8_t* data, size_t length, const char* prefix,
                          const char* separator)
{
    if (data == nullptr) {
        out += "None";
    } else if (length == 0) {
        out += "<Zero size array>";
    } else if (length > 1000) {
        out += "ERROR: ARRAY SIZE > 1000!";
    } else {
        for (size_t i = 0; i < length; ++i) {
            if (i > 0 && separator != nullptr)
                out += separator;
            if (prefix != nullptr)
                out += prefix;
            appendHexByte(out, data[i]);
        }
    }
}

std::string bytesToHexText(const uint8_t* data, size_t length, const char* prefix, const char* separator)
{
    std::string text;
    appendBytesToHexText(text, data, length, prefix, separator);
    return text;
}

std::string bytesToHexText(VelmBufView buffer, const char* prefix, const char* separator)
{
    return bytesToHexText(buffer.data, buffer.length, prefix, separator);
}

std::string bytesToDecimalText(const uint8_t* data, uint32_t length, const char* prefix, const char* separator)
{
    std::string text;
    if (data == nullptr)
        return text;
    for (uint32_t i = 0; i < length; ++i) {
        if (prefix != nullptr)
            text += prefix;
        text += Velmora::format("{}", static_cast<unsigned>(data[i]));
        if (separator != nullptr)
            text += separator;
    }
    return text;
}

std::string escapedText(const uint8_t* data, size_t length)
{
    std::string text;
    if (data == nullptr)
        return text;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = data[i];
        if (b < 0x20 || b == 0x7F) {
            text += '<';
            text += asciiCharName(b);
            text += '>';
        } else if (b >= 0x80) {
            text += Velmora::format("<{:02X}>", static_cast<unsigned>(b));
        } else {
            text += static_cast<char>(b);
        }
    }
    return text;
}

std::string escapedText(std::span<const uint8_t> bytes)
{
    return escapedText(bytes.data(), bytes.size());
}

bool isPrintableText(const char* text, unsigned length)
{
    if (text == nullptr)
        return length == 0;
    for (unsigned i = 0; i < length; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (!((b >= 0x20 && b <= 0x7D) || b == 0 || b == '\n' || b == '\r'))
            return false;
    }
    return true;
}

} // namespace Velmora
