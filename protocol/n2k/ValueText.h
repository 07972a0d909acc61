#pragma once
// Texts of NMEA 2000 values by their DD entry, of NMEA 2000 strings and DSC
// addresses.
//
// Each text has an append form, which writes it through a TextOut (the
// exports write millions of them into their lines); the forms that append
// to a string or return one are that form over a TextOut of the string.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/core/HotInline.h"
#include "protocol/n2k/LibN2K.h"
#include "protocol/n2k/UnitPreferences.h"
#include "protocol/values/ScaledValue.h"
#include "protocol/values/ScaledValueText.h"

namespace Velmora {

struct LibN2KDD_s;

// ---- NMEA 2000 values by their DD entry ----

// The value of a field in the given units: those its DD gives when their
// user-units switch is off (kCatalogueUnits). unitsInValue puts the unit into
// the text. A value that is out of range, not available or otherwise not valid
// gives the name of its status.
std::string n2kValueText(const ScaledValue& value, const LibN2KDD_s* dd, bool unitsInValue,
                         const UnitPreferences& units);
void appendN2kValueText(TextOut& out, const ScaledValue& value, const LibN2KDD_s* dd, bool unitsInValue,
                        const UnitPreferences& units);
void appendN2kValueText(std::string& out, const ScaledValue& value, const LibN2KDD_s* dd, bool unitsInValue,
                        const UnitPreferences& units);
// True when the texts of the DD's values in the catalogue's units follow the
// plain rule of appendPlainN2kValueText: no conversion, date, time or angle
// form of their own. Fields settle this once.
bool catalogueTextIsPlain(const LibN2KDD_s* dd);
// appendN2kValueText in the catalogue's units for a DD whose texts there are
// plain: the status name of a value that is not usable, otherwise the number,
// the unit when unitsInValue, and the enumeration name when it has one.
// namesValues is ddNamesValues of the DD's number: false spares the search
// for a name. Inline, below.
void appendPlainN2kValueText(TextOut& out, const ScaledValue& value, const LibN2KDD_s& dd, bool unitsInValue,
                             bool namesValues);
// The value with its own decimals and, when enabled, a blank and the plural unit.
std::string valueWithUnits(const ScaledValue& value, const LibN2KDD_s* dd, bool enabled);
void appendValueWithUnits(TextOut& out, const ScaledValue& value, const LibN2KDD_s* dd, bool enabled);
void appendValueWithUnits(std::string& out, const ScaledValue& value, const LibN2KDD_s* dd, bool enabled);
// When enabled, appends a blank and the DD's singular unit name (if it has one).
void appendUnitName(const LibN2KDD_s* dd, TextOut& text, bool enabled);
void appendUnitName(const LibN2KDD_s* dd, std::string& text, bool enabled);
// The DD's singular unit name; empty for a null DD.
std::string ddUnitName(const LibN2KDD_s* dd);
// The enumeration name of a usable value of the DD number; empty when none.
std::string enumValueText(uint32_t ddNumber, const ScaledValue& value);

// True when the texts of the DD's values in the catalogue's units are those
// of appendCatalogueValueWithUnits: angles and angular rates, which the
// catalogue keeps in radians. Fields settle this once.
bool catalogueTextIsValueWithUnits(const LibN2KDD_s* dd);
// True when the texts of the DD's values in the catalogue's units are
// positions in radians (see appendCataloguePositionInRadians). Fields settle
// this once.
bool catalogueTextIsPositionInRadians(const LibN2KDD_s* dd);
// appendN2kValueText in the catalogue's units for such a DD: the status name
// of a value that is not usable, otherwise appendRadiansOfDegrees.
void appendCataloguePositionInRadians(TextOut& out, const ScaledValue& value);
// The degrees of a usable value in radians, with the decimals the
// conversion gives.
void appendRadiansOfDegrees(TextOut& out, ScaledValue degrees);
// When the DD has a unit name: a blank and its plural name (if it has one).
void appendPluralUnitName(const LibN2KDD_s* dd, TextOut& text);
// appendN2kValueText in the catalogue's units for such a DD: the status name
// of a value that is not usable, otherwise appendValueWithUnits. Inline:
// exports write millions of angles.
VELMORA_HOT_INLINE inline void appendCatalogueValueWithUnits(TextOut& out, const ScaledValue& value,
                                                                 const LibN2KDD_s& dd, bool unitsInValue)
{
    if (value.status != FieldStatus::Valid && value.status != FieldStatus::Derived) {
        out.put(fieldStatusName(value.status));
        return;
    }
    appendScaledValueText(out, value, -1);
    if (unitsInValue)
        appendPluralUnitName(&dd, out);
}

// " (name)" when the DD number names the value (0 to 255); nothing otherwise.
void appendEnumName(TextOut& text, uint32_t ddNumber, uint32_t value);
// The texts appendEnumName writes for one DD number, by value.
struct EnumNameTexts {
    static constexpr uint32_t kValues = 0x100;
    std::string chars;
    std::array<std::string_view, kValues> texts;
};
// The DD number's texts, made on first use and kept; null for a number above
// those of DDs (which names nothing). A field takes them once for the
// millions of values an export writes.
const EnumNameTexts* enumNameTexts(uint32_t ddNumber);
// The texts when the value can have a name: enumerations name values up to
// 255 only, and most numbers look up nothing. namesValues false when the DD
// has no enumeration names (see ddNamesValues).
inline const EnumNameTexts* enumNamesFor(const ScaledValue& value, const LibN2KDD_s& dd, bool namesValues)
{
    const bool named = namesValues && value.isValid() && static_cast<uint32_t>(value.raw) <= 0xFF;
    return named ? enumNameTexts(dd.ddNumber) : nullptr;
}

// The rule for every value without a conversion of its own: the number, the
// unit when asked for, and the enumeration name when the value has one.
// names: the DD's enumeration texts (see enumNameTexts), null when it names
// no value. Inline, with the decimal writer: most fields an export writes
// take this rule, and the calls cost as much as the work.
VELMORA_HOT_INLINE inline void appendDefaultN2kValueText(TextOut& text, const ScaledValue& value,
                                                             const LibN2KDD_s& dd, bool unitsInValue,
                                                             const EnumNameTexts* names)
{
    // A uint64 field from 2^63 up (an ISO NAME with its top bit set) keeps its
    // bits in the signed raw value: write them as the unsigned number they are.
    const bool unsignedBits = dd.formatCode == N2KFormat::Uint64 && value.raw < 0 && value.isValid();
    if (unsignedBits)
        appendDecimalText(text, static_cast<uint64_t>(value.raw), value.exponent, value.multiplier, false);
    else
        appendScaledValueText(text, value, -1);
    if (unitsInValue)
        appendUnitName(&dd, text, true);
    // Enumerations name values up to 255 only.
    if (names != nullptr && value.isValid() && static_cast<uint32_t>(value.raw) <= 0xFF)
        text.put(names->texts[static_cast<uint32_t>(value.raw)]);
}

// The same, looking the texts up.
VELMORA_HOT_INLINE inline void appendDefaultN2kValueText(TextOut& text, const ScaledValue& value,
                                                             const LibN2KDD_s& dd, bool unitsInValue,
                                                             bool namesValues = true)
{
    appendDefaultN2kValueText(text, value, dd, unitsInValue, enumNamesFor(value, dd, namesValues));
}

VELMORA_HOT_INLINE inline void appendPlainN2kValueText(TextOut& out, const ScaledValue& value,
                                                           const LibN2KDD_s& dd, bool unitsInValue,
                                                           const EnumNameTexts* names)
{
    if (value.status != FieldStatus::Valid && value.status != FieldStatus::Derived) {
        out.put(fieldStatusName(value.status));
        return;
    }
    appendDefaultN2kValueText(out, value, dd, unitsInValue, names);
}

VELMORA_HOT_INLINE inline void appendPlainN2kValueText(TextOut& out, const ScaledValue& value,
                                                           const LibN2KDD_s& dd, bool unitsInValue, bool namesValues)
{
    appendPlainN2kValueText(out, value, dd, unitsInValue, enumNamesFor(value, dd, namesValues));
}

// ---- Strings ----

// An NMEA 2000 variable string: [total length L, character type, L - 2 characters].
std::string n2kStringText(const uint8_t* bytes, size_t length);
void appendN2kStringText(TextOut& out, const uint8_t* bytes, size_t length);
void appendN2kStringText(std::string& out, const uint8_t* bytes, size_t length);
// A 5-byte DSC address as ten decimal digits.
std::string dscAddressText(const uint8_t* bytes, size_t length);
void appendDscAddressText(TextOut& out, const uint8_t* bytes, size_t length);
void appendDscAddressText(std::string& out, const uint8_t* bytes, size_t length);

} // namespace Velmora
