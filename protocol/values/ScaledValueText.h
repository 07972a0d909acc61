#pragma once
// Texts of scaled values: status names, exact decimals, degrees, times of day
// and binary digits.
//
// Each text has an append form, which writes it at the end of a buffer (the
// exports write millions of them into their lines), and a form that returns
// it as a string; the second is the first into an empty string.
#include <cstdint>
#include <string>

#include "protocol/values/ScaledValue.h"

namespace Velmora {

// The degree sign of value texts: one Windows-1252 byte, not UTF-8.
inline constexpr char kDegreeSign = '\xB0';

// The name of a status ("Valid", "Data not available", ...).
const char* fieldStatusName(FieldStatus status);
// The name of the value's status, or "Multipler set to zero" for a usable
// status with multiplier 0.
std::string fieldStatusText(const ScaledValue& value);
void appendFieldStatusText(std::string& out, const ScaledValue& value);

// The exact decimal text of the value (multiplier applied). decimals 0 or more
// rounds to that many decimals; a negative count keeps the value's exponent.
// A value that is not usable gives its status name.
std::string scaledValueText(const ScaledValue& value, int8_t decimals);
void appendScaledValueText(std::string& out, const ScaledValue& value, int8_t decimals);
// scaledValueText with the value's own decimals, then the degree sign.
std::string degreesText(const ScaledValue& value);
void appendDegreesText(std::string& out, const ScaledValue& value);
// Seconds as "hh:mm:ss" or "hh:mm:ss.mmm" (hours not limited to 24);
// "(Invalid)" follows when the value is not usable.
std::string timeOfDayText(const ScaledValue& value);
void appendTimeOfDayText(std::string& out, const ScaledValue& value);
// The low min(count, 64) bits of raw, most significant first.
std::string binaryDigitsText(const ScaledValue& value, unsigned count, bool keepLeadingZeros);
void appendBinaryDigitsText(std::string& out, const ScaledValue& value, unsigned count, bool keepLeadingZeros);

// The decimal writer under these texts. The magnitude with the multiplier
// applied (a negative one divides, truncating), written with its decimal
// point, and the sign; "Overflow Error" when the multiplication overflows.
void appendDecimalText(std::string& out, uint64_t mag, int8_t exponent, int8_t multiplier, bool negative);
// Three numbers of at least two digits, joined: "hh:mm:ss", "dd/mm/yyyy".
void appendTwoDigitGroups(std::string& text, int64_t a, int64_t b, int64_t c, char separator);

} // namespace Velmora
