#include "protocol/values/ScaledValue.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <type_traits>

namespace Velmora {

namespace {

// Every exponent change looks its factor up in the powers of ten.
constexpr const int64_t* kPowersOfTen = kScalePowersOfTen;

// Above this magnitude a multiplication first gives up six digits, so that the
// common small factors still fit (the 64-bit maximum divided by 10^6).
constexpr int64_t kMulDivGuard = 9223372036854LL;

bool fitsExponent(int value)
{
    return value >= std::numeric_limits<int8_t>::min() && value <= std::numeric_limits<int8_t>::max();
}

// Truncating division rounded half away from zero, without an intermediate
// that could leave the 64-bit range. `divisor` is positive.
int64_t divideRounded(int64_t value, int64_t divisor)
{
    int64_t q = value / divisor;
    int64_t r = value % divisor;
    // |r| < divisor, so doubling it cannot overflow for divisors below 2^62.
    int64_t twice = (r < 0 ? -r : r) * 2;
    if (twice >= divisor)
        q += value < 0 ? -1 : 1;
    return q;
}

// Gregorian date of a day count from 1 March of year 0 (the start of a
// 400-year era), in Int: unsigned for the counts from there on, whose
// divisions by constants are the cheaper.
template <typename Int>
void civilFromEraDays(Int z, CalendarDate& out)
{
    Int era;
    if constexpr (std::is_signed_v<Int>)
        era = (z >= 0 ? z : z - 146096) / 146097;
    else
        era = z / 146097;
    const Int doe = z - era * 146097;
    const Int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const Int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const Int mp = (5 * doy + 2) / 153;
    const Int d = doy - (153 * mp + 2) / 5 + 1;
    const Int m = mp < 10 ? mp + 3 : mp - 9;
    const Int y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    out.day = static_cast<int32_t>(d);
    out.month = static_cast<int32_t>(m);
    out.year = static_cast<int32_t>(y);
}

// Gregorian date of a day count since 1970-01-01.
void civilFromDays(int64_t days, CalendarDate& out)
{
    const int64_t z = days + 719468;
    // Every 32-bit day count from year 0 on.
    if (z >= 0 && z <= int64_t(UINT32_MAX))
        civilFromEraDays(static_cast<uint32_t>(z), out);
    else
        civilFromEraDays(z, out);
}

uint64_t magnitude(int64_t v)
{
    return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

} // namespace

ScaledValue::ScaledValue(int32_t value, int8_t exp)
{
    if (exp < -16 || exp > 16) {
        raw = value;
        exponent = 0;
        status = FieldStatus::Overflow;
        return;
    }
    exponent = exp;
    if (exp < 0) {
        if (__builtin_mul_overflow(static_cast<int64_t>(value), kPowersOfTen[-exp], &raw)) {
            raw = value;
            exponent = 0;
            status = FieldStatus::Overflow;
        }
    } else {
        raw = divideRounded(value, kPowersOfTen[exp]);
    }
}

ScaledValue ScaledValue::fromRaw(int64_t raw, int8_t exponent, int8_t multiplier, FieldStatus status)
{
    ScaledValue v;
    v.raw = raw;
    v.exponent = exponent;
    v.multiplier = multiplier;
    v.status = status;
    return v;
}

void ScaledValue::rescale(int8_t newExponent)
{
    if (!isRenderableStatus(status) || newExponent == exponent)
        return;
    const int d = std::abs(newExponent - exponent);
    if (d > 16) {
        status = FieldStatus::Overflow;
        return;
    }
    const int64_t f = kPowersOfTen[d];
    if (newExponent < exponent) {
        int64_t scaled;
        if (__builtin_mul_overflow(raw, f, &scaled)) {
            status = FieldStatus::Overflow;
            return;
        }
        raw = scaled;
    } else {
        raw = divideRounded(raw, f);
    }
    exponent = newExponent;
}

void ScaledValue::addScaled(uint32_t number, int8_t numberExponent, bool negate)
{
    if (!isRenderableStatus(status) || multiplier == 0 || number == 0)
        return;
    int64_t n = number;
    if (numberExponent != exponent) {
        const int d = std::abs(numberExponent - exponent);
        if (numberExponent > exponent) {
            // A number at a coarser exponent: scale it up; past 10^16 it cannot
            // be represented at this exponent.
            if (d > 16 || __builtin_mul_overflow(n, kPowersOfTen[d], &n)) {
                status = FieldStatus::Overflow;
                return;
            }
        } else {
            // A finer number rounds to this exponent; past 10^16 it rounds to 0.
            n = d > 16 ? 0 : divideRounded(n, kPowersOfTen[d]);
        }
    }
    int64_t result;
    const bool overflow = negate ? __builtin_sub_overflow(raw, n, &result) : __builtin_add_overflow(raw, n, &result);
    if (overflow) {
        status = FieldStatus::Overflow;
        return;
    }
    raw = result;
}

void ScaledValue::add(uint32_t number, int8_t numberExponent)
{
    addScaled(number, numberExponent, false);
}

void ScaledValue::subtract(uint32_t number, int8_t numberExponent)
{
    addScaled(number, numberExponent, true);
}

void ScaledValue::mulDiv(int32_t factor, uint32_t divisor)
{
    if (!isRenderableStatus(status))
        return;
    if (factor != 1) {
        if (raw > kMulDivGuard || raw < -kMulDivGuard) {
            if (!fitsExponent(exponent + 6)) {
                status = FieldStatus::Overflow;
                return;
            }
            exponent = static_cast<int8_t>(exponent + 6);
            raw /= kPowersOfTen[6];
        }
        int64_t product;
        if (__builtin_mul_overflow(raw, static_cast<int64_t>(factor), &product)) {
            status = FieldStatus::Overflow;
            return;
        }
        raw = product;
    }
    if (divisor > 1)
        raw = divideRounded(raw, divisor);
}

void ScaledValue::toDate(CalendarDate& out) const
{
    if (!isValid())
        return;
    if (raw < std::numeric_limits<int32_t>::min() || raw > std::numeric_limits<int32_t>::max()) {
        out = CalendarDate{};
        return;
    }
    daysToDate(static_cast<int32_t>(raw), status, out);
}

void ScaledValue::toTimeOfDay(ClockTime& out) const
{
    out = ClockTime{};
    if (!isValid())
        return;
    ScaledValue v = *this;
    v.rescale(-6);
    if (!isRenderableStatus(v.status))
        return;
    out.microseconds = v.raw % kPowersOfTen[6];
    const auto s = static_cast<uint32_t>(v.raw / kPowersOfTen[6]);
    out.hours = static_cast<int32_t>(s / 3600);
    out.minutes = static_cast<int32_t>((s % 3600) / 60);
    out.seconds = static_cast<int32_t>(s % 60);
}

void ScaledValue::toDms(DmsAngle& out, char positive, char negative) const
{
    out.hemisphere = raw >= 0 ? positive : negative;
    const uint64_t mag = magnitude(raw);
    constexpr uint64_t kMaxDegrees = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    if (exponent < 0 && exponent >= -16) {
        // Exact integer split, so that whole minutes never show as 59.999...
        const auto scale = static_cast<uint64_t>(kPowersOfTen[-exponent]);
        const uint64_t whole = mag / scale;
        const uint64_t minuteUnits = (mag % scale) * 60; // below 6 x 10^17
        const uint64_t minutes = minuteUnits / scale;
        const uint64_t minuteRest = minuteUnits % scale;
        out.degrees = static_cast<int32_t>(whole > kMaxDegrees ? kMaxDegrees : whole);
        out.minutes = static_cast<int32_t>(minutes);
        out.decimalMinutes = static_cast<double>(minutes) + static_cast<double>(minuteRest) / static_cast<double>(scale);
        out.seconds = static_cast<double>(minuteRest * 60) / static_cast<double>(scale);
        return;
    }
    const double degrees = static_cast<double>(mag) * std::pow(10.0, exponent);
    if (!std::isfinite(degrees)) {
        out.degrees = static_cast<int32_t>(kMaxDegrees);
        out.minutes = 0;
        out.decimalMinutes = 0.0;
        out.seconds = 0.0;
        return;
    }
    const double whole = std::floor(degrees);
    out.degrees = whole >= static_cast<double>(kMaxDegrees) ? static_cast<int32_t>(kMaxDegrees) : static_cast<int32_t>(whole);
    out.decimalMinutes = (degrees - whole) * 60.0;
    const double minutes = std::floor(out.decimalMinutes);
    out.minutes = static_cast<int32_t>(minutes);
    out.seconds = (out.decimalMinutes - minutes) * 60.0;
}

void ScaledValue::toLatitudeDms(DmsAngle& out) const
{
    toDms(out, 'N', 'S');
}

void ScaledValue::toLongitudeDms(DmsAngle& out) const
{
    toDms(out, 'E', 'W');
}

void daysToDate(int32_t days, FieldStatus status, CalendarDate& out)
{
    if (!isRenderableStatus(status)) {
        out = CalendarDate{};
        return;
    }
    civilFromDays(days, out);
}

void excelDayToDate(uint32_t day, CalendarDate& out)
{
    if (day == 0) {
        out = CalendarDate{};
        return;
    }
    // The spreadsheet serial days count 1900 as a leap year: day 60 is a
    // 29 February that never was, and later days are one ahead of the calendar.
    if (day <= 31) {
        out = CalendarDate{static_cast<int32_t>(day), 1, 1900};
        return;
    }
    if (day <= 60) {
        out = CalendarDate{static_cast<int32_t>(day - 31), 2, 1900};
        return;
    }
    constexpr int64_t kSerialOf1970 = 25569;
    civilFromDays(static_cast<int64_t>(day) - kSerialOf1970, out);
}

void excelTimeToHms(uint16_t fraction, ClockTime& out)
{
    // 65536 units make 86400 s: s = f x 675 / 512, to the nearest second.
    const uint32_t s = (static_cast<uint32_t>(fraction) * 675u + 256u) >> 9;
    out.hours = static_cast<int32_t>(s / 3600);
    out.minutes = static_cast<int32_t>((s / 60) % 60);
    out.seconds = static_cast<int32_t>(s % 60);
    out.microseconds = 0;
}

} // namespace Velmora
