#pragma once
// Texts of decoded values, strings and byte arrays.
//
// Each text has an append form, which writes it at the end of a buffer (the
// exports write millions of them into their lines), and a form that returns
// it as a string; the second is the first into an empty string.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "protocol/n2k/ScaledValue.h"
#include "protocol/n2k/UnitPreferences.h"

namespace Velmora {

struct VelmBufView;
struct LibN2KDD_s;

// The degree sign of value texts: one Windows-1252 byte, not UTF-8.
inline constexpr char kDegreeSign = '\xB0';

// ---- Scaled values ----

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

// ---- NMEA 2000 values by their DD entry ----

// The value of a field in the given units: those its DD gives when their
// user-units switch is off (kCatalogueUnits). unitsInValue puts the unit into
// the text. A value that is out of range, not available or otherwise not valid
// gives the name of its status.
std::string n2kValueText(const ScaledValue& value, const LibN2KDD_s* dd, bool unitsInValue,
                         const UnitPreferences& units);
void appendN2kValueText(std::string& out, const ScaledValue& value, const LibN2KDD_s* dd, bool unitsInValue,
                        const UnitPreferences& units);
// The value with its own decimals and, when enabled, a blank and the plural unit.
std::string valueWithUnits(const ScaledValue& value, const LibN2KDD_s* dd, bool enabled);
void appendValueWithUnits(std::string& out, const ScaledValue& value, const LibN2KDD_s* dd, bool enabled);
// When enabled, appends a blank and the DD's singular unit name (if it has one).
void appendUnitName(const LibN2KDD_s* dd, std::string& text, bool enabled);
// The DD's singular unit name; empty for a null DD.
std::string ddUnitName(const LibN2KDD_s* dd);
// The enumeration name of a usable value of the DD number; empty when none.
std::string enumValueText(uint32_t ddNumber, const ScaledValue& value);

// ---- Characters and strings ----

// The bytes up to `length`, ending early at the first byte of 0x80 or above.
std::string asciiText(const uint8_t* bytes, size_t length);
void appendAsciiText(std::string& out, const uint8_t* bytes, size_t length);
std::string textFromBytes(const uint8_t* bytes, unsigned length);
// An NMEA 2000 variable string: [total length L, character type, L - 2 characters].
std::string n2kStringText(const uint8_t* bytes, size_t length);
void appendN2kStringText(std::string& out, const uint8_t* bytes, size_t length);
// A 5-byte DSC address as ten decimal digits.
std::string dscAddressText(const uint8_t* bytes, size_t length);
void appendDscAddressText(std::string& out, const uint8_t* bytes, size_t length);
// "NUL" to "US", "DEL", the character itself, or empty above 127.
std::string asciiCharName(uint8_t byte);

// ---- Byte arrays ----

struct KeyText {
    int key;
    const char* text;
};
// The text of the first entry with the key; the first entry's text otherwise.
const char* lookupKeyText(const KeyText* table, unsigned count, int key);

// Two upper-case hex digits per byte, each after the prefix, separated by the
// separator (either may be null). "None" for null data, "<Zero size array>"
// for none, "ERROR: ARRAY SIZE > 1000!" above 1000 bytes.
std::string bytesToHexText(const uint8_t* data, size_t length, const char* prefix, const char* separator);
void appendBytesToHexText(std::string& out, const uint8_t* data, size_t length, const char* prefix,
                          const char* separator);
std::string bytesToHexText(VelmBufView buffer, const char* prefix, const char* separator);
// Each byte in decimal after the prefix and followed by the separator.
std::string bytesToDecimalText(const uint8_t* data, uint32_t length, const char* prefix, const char* separator);
// Printable bytes as they are; control bytes as "<CR>", bytes from 0x80 as "<80>".
std::string escapedText(const uint8_t* data, size_t length);
std::string escapedText(std::span<const uint8_t> bytes);
// True when every byte is 0x20-0x7D, NUL, LF or CR.
bool isPrintableText(const char* text, unsigned length);

} // namespace Velmora
