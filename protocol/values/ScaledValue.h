#pragma once
// A decoded number as an exact scaled integer with its status.
#include <cstddef>
#include <cstdint>

namespace Velmora {

// Powers of ten 10^0 .. 10^16 for the scaled-value arithmetic.
inline constexpr int64_t kScalePowersOfTen[17] = {
    1LL,
    10LL,
    100LL,
    1000LL,
    10000LL,
    100000LL,
    1000000LL,
    10000000LL,
    100000000LL,
    1000000000LL,
    10000000000LL,
    100000000000LL,
    1000000000000LL,
    10000000000000LL,
    100000000000000LL,
    1000000000000000LL,
    10000000000000000LL,
};
inline constexpr size_t kScalePowersOfTenSize = 17;

// How far a decoded value can be trusted. Values of 3 and above are never
// shown as numbers, only by name.
enum class FieldStatus : int32_t {
    Valid = 0,
    Derived = 1,
    OutOfRange = 2,
    Invalid = 3,
    DataNotAvailable = 4,
    TimeOut = 5,
    Error = 6,
    SignError = 7,
    MultiplierZero = 8,
    Overflow = 9,
    Reserved = 10,
    N183UnitsIncorrect = 11,
    N183UnitsMissing = 12,
    NoDataYet = 13,
    StatusAccessInvalid = 14,
};

// True for the states whose number may be shown (below Invalid).
inline bool isRenderableStatus(FieldStatus status)
{
    return static_cast<int32_t>(status) < 3;
}

struct CalendarDate {
    int32_t day = 0;
    int32_t month = 0;
    int32_t year = 0;
};

struct ClockTime {
    int32_t hours = 0;
    int32_t minutes = 0;
    int32_t seconds = 0;
    int64_t microseconds = 0;
};

struct DmsAngle {
    int32_t hemisphere = 0; // 'N', 'S', 'E' or 'W'
    int32_t degrees = 0;
    int32_t minutes = 0;
    double seconds = 0.0;
    double decimalMinutes = 0.0;
};

// A decoded number: raw x multiplier x 10^exponent. A negative multiplier -m
// divides by m; 0 makes the value unusable. The arithmetic below works on raw
// and exponent only and leaves the multiplier for the value texts. Every
// operation that would leave the 64-bit range sets status Overflow instead.
class ScaledValue {
public:
    // The value 0 (exponent 0, multiplier 1, valid).
    ScaledValue() = default;

    // Holds `value` at `exponent`, rounding half away from zero when the
    // exponent is positive; an exponent beyond +-16 gives Overflow with raw =
    // value at exponent 0.
    ScaledValue(int32_t value, int8_t exponent);

    static ScaledValue fromRaw(int64_t raw, int8_t exponent, int8_t multiplier = 1,
                               FieldStatus status = FieldStatus::Valid);

    // Moves the value to another exponent, rounding half away from zero.
    void rescale(int8_t newExponent);
    // Adds or subtracts number x 10^numberExponent (rounded to this exponent).
    void add(uint32_t number, int8_t numberExponent);
    void subtract(uint32_t number, int8_t numberExponent);
    // raw = raw x factor / divisor, rounded half away from zero.
    void mulDiv(int32_t factor, uint32_t divisor);

    // Inline: every value text asks.
    bool isValid() const { return static_cast<int32_t>(status) <= 2 && multiplier != 0; }

    // Day count since 1970-01-01 as a date; the output is unchanged when the
    // value is not usable.
    void toDate(CalendarDate& out) const;
    // Seconds as a time of day (hours not limited to 24); zeros when not usable.
    void toTimeOfDay(ClockTime& out) const;
    // Degrees (the multiplier is not applied) split into hemisphere, degrees,
    // minutes and seconds.
    void toLatitudeDms(DmsAngle& out) const;
    void toLongitudeDms(DmsAngle& out) const;

    int64_t raw = 0;
    int8_t exponent = 0;
    int8_t multiplier = 1;
    FieldStatus status = FieldStatus::Valid;

private:
    void addScaled(uint32_t number, int8_t numberExponent, bool negate);
    void toDms(DmsAngle& out, char positive, char negative) const;
};

// Days since 1970-01-01 as a Gregorian date; all fields 0 when the status is
// not renderable.
void daysToDate(int32_t days, FieldStatus status, CalendarDate& out);
// Spreadsheet serial day (1 = 1900-01-01, 60 = the phantom 1900-02-29);
// 0 gives all fields 0.
void excelDayToDate(uint32_t day, CalendarDate& out);
// A fraction of a day in units of 1/65536, to the nearest second.
void excelTimeToHms(uint16_t fraction, ClockTime& out);

} // namespace Velmora
