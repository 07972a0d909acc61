#include "protocol/n183/N183FieldInfo.h"

#include "platform/Format.h"
#include "protocol/n183/N183Msg.h"

namespace Velmora {

namespace {

// Value texts write the degree sign as the single byte of the Windows code page.
#define N183_DEGREE "\xB0"

constexpr char kNull[] = "(null)";
constexpr char kFormatError[] = "format error?";

std::string joined(std::string_view a, std::string_view b, std::string_view c = {})
{
    std::string text;
    text.reserve(a.size() + b.size() + c.size());
    text.append(a).append(b).append(c);
    return text;
}

// A token too short for its layout reads "(null)" when empty and otherwise
// as it is, marked.
std::string tooShort(std::string_view token)
{
    return token.empty() ? std::string(kNull) : joined(token, kFormatError);
}

// ddmm.mmm or dddmm.mmm, then the hemisphere token.
std::string degreesAndMinutes(std::string_view token, size_t degreeDigits, std::string_view hemisphere)
{
    if (token.size() < degreeDigits + 1)
        return tooShort(token);
    return joined(token.substr(0, degreeDigits), N183_DEGREE " ", token.substr(degreeDigits)) +
           joined("' ", hemisphere);
}

// hhmmss or ddmmyy with separators after the second and fourth characters.
std::string sixDigits(std::string_view token, char separator)
{
    if (token.size() < 5)
        return tooShort(token);
    std::string text(token);
    text.insert(4, 1, separator);
    text.insert(2, 1, separator);
    return text;
}

// The letter a unit token gives for the own unit of a speed or distance unit
// kind; 0 for kinds of other quantities.
struct UnitLetter {
    char letter;
    bool speed;
};

UnitLetter unitLetterOf(uint32_t unitKind)
{
    switch (unitKind) {
    case N183Unit::Knots:
    case N183Unit::KnotsTrue:
    case N183Unit::KnotsMagnetic:
    case N183Unit::KnotsRelative: return {'N', true};
    case N183Unit::Kph:
    case N183Unit::KphRelative: return {'K', true};
    case N183Unit::MetresPerSecond:
    case N183Unit::MetresPerSecondTrue:
    case N183Unit::MetresPerSecondRelative:
    case N183Unit::MetresPerSecondMagnetic: return {'M', true};
    case N183Unit::Mph: return {'S', true};
    case N183Unit::NauticalMiles: return {'N', false};
    case N183Unit::Metres: return {'M', false};
    case N183Unit::Feet: return {'f', false};
    case N183Unit::Fathoms: return {'F', false};
    default: return {0, false};
    }
}

// The unit a speed or distance field's own unit token names when it is not
// the unit of the field's unit kind; null when it names the same unit, none
// or one this kind of quantity does not know.
const char* namedUnitSuffix(uint32_t unitKind, std::string_view unitToken)
{
    const UnitLetter own = unitLetterOf(unitKind);
    if (own.letter == 0 || unitToken.size() != 1 || unitToken[0] == own.letter)
        return nullptr;
    if (own.speed) {
        switch (unitToken[0]) {
        case 'N': return " Knots";
        case 'K': return " KPH";
        case 'M': return " Metre/Sec";
        case 'S': return " MPH";
        default: return nullptr;
        }
    }
    switch (unitToken[0]) {
    case 'N': return " NM";
    case 'K': return " Km";
    case 'M': return " Metres";
    case 'f': return " Feet";
    case 'F': return " Fathoms";
    default: return nullptr;
    }
}

// The suffix of a unit kind; some depend on the token after the value.
const char* unitKindSuffix(uint32_t unitKind, std::string_view next)
{
    switch (unitKind) {
    case N183Unit::Degrees: return N183_DEGREE;
    case N183Unit::DegreesMagnetic:
    case N183Unit::DegreesMagnetic2: return N183_DEGREE " Magnetic";
    case N183Unit::TrueOrMagnetic:
    case N183Unit::TrueOrMagnetic2: return next == "M" ? N183_DEGREE " Magnetic" : N183_DEGREE " True";
    case N183Unit::RelativeOrTheoretical:
        return next == "R" ? N183_DEGREE " Relative/Apparent" : N183_DEGREE " Theoretical/True";
    case N183Unit::DegreesPerMinute: return N183_DEGREE "/Minute";
    case N183Unit::Celsius: return " " N183_DEGREE "C";
    case N183Unit::CelsiusDewPoint: return " " N183_DEGREE "C Dew Point";
    case N183Unit::CelsiusOutside: return " " N183_DEGREE "C Outside";
    case N183Unit::CelsiusSea: return " " N183_DEGREE "C Sea";
    case N183Unit::Fathoms: return " Fathoms";
    case N183Unit::Feet: return " Feet";
    case N183Unit::Inches: return " Inches";
    case N183Unit::Metres: return " Metres";
    case N183Unit::NauticalMiles: return " NM";
    case N183Unit::RevsPerMinute: return " Revs/Minute";
    case N183Unit::Bar: return " Bar";
    case N183Unit::InchesHg: return " Inches Hg";
    case N183Unit::Pascals: return " Pascals";
    case N183Unit::Knots: return " Knots";
    case N183Unit::KnotsTrue: return " Knots True";
    case N183Unit::Kph: return " KPH";
    case N183Unit::MetresPerSecond: return " Metre/Sec";
    case N183Unit::MetresPerSecondTrue: return " Metre/Sec True";
    case N183Unit::Mph: return " MPH";
    case N183Unit::KnotsMagnetic: return " Knots Magnetic";
    case N183Unit::KnotsRelative: return " Knots Relative";
    case N183Unit::KphRelative: return " KPH Relative";
    case N183Unit::MetresPerSecondRelative: return " Metre/Sec Relative";
    case N183Unit::MetresPerSecondMagnetic: return " Metre/Sec Magnetic";
    default: return "";
    }
}

} // namespace

uint32_t n183FieldTokenCount(const LibN183Field_s& d)
{
    switch (d.kind) {
    case N183Kind::Latitude:
    case N183Kind::Longitude:
    case N183Kind::AngleWithReference:
    case N183Kind::AngleWithSide:
    case N183Kind::LatitudeOffset:
    case N183Kind::LongitudeOffset:
        return 2;
    default:
        break;
    }
    if (d.kind == N183Kind::SteeringDirection && d.companionIndex != kN183None)
        return 2;
    const uint32_t u = d.unitKind;
    if (d.secondIndex != kN183None && (u == N183Unit::Degrees || u == N183Unit::DegreesPerMinute))
        return 2;
    if (d.companionIndex != kN183None &&
        (u == N183Unit::DegreesMagnetic || u == N183Unit::TrueOrMagnetic || (u >= 4 && u <= 7) ||
         (u >= 10 && u <= 13) || (u >= 18 && u <= 35) ||
         (u == N183Unit::NauticalMiles && d.kind != N183Kind::CrossTrackError)))
        return 2;
    return d.kind == N183Kind::DateInThreeTokens ? 3 : 1;
}

std::string N183FieldInfo::numberText() const { return format("{}", number_); }

std::string N183FieldInfo::name() const { return definition_ != nullptr ? definition_->name : "-"; }

std::string N183FieldInfo::unitText() const { return "-"; }

std::string_view N183FieldInfo::token(uint32_t offset) const
{
    if (message_ == nullptr || number_ == 0)
        return {};
    return message_->token(uint64_t(number_) + offset);
}

std::string N183FieldInfo::tokenTextWithSuffix(std::string_view suffix) const
{
    const std::string_view first = token(0);
    if (first.empty())
        return {};
    return joined(first, suffix);
}

std::string N183FieldInfo::unitSuffix() const
{
    // A speed or distance with a unit token of its own shows the unit the
    // sentence names; the token follows the value, or for a cross-track
    // error the steering letter after it.
    if (definition_->companionIndex != kN183None) {
        const uint32_t offset = definition_->companionIndex == 2 ? 2 : 1;
        if (const char* named = namedUnitSuffix(definition_->unitKind, token(offset)))
            return named;
    }
    return unitKindSuffix(definition_->unitKind, token(1));
}

std::string N183FieldInfo::valueText() const
{
    if (definition_ == nullptr || number_ == 0)
        return tokenTextWithSuffix("");
    const std::string_view value = token(0);
    switch (definition_->kind) {
    case N183Kind::Latitude:
        return degreesAndMinutes(value, 2, token(1));
    case N183Kind::Longitude:
        return degreesAndMinutes(value, 3, token(1));
    case N183Kind::LatitudeOffset:
    case N183Kind::LongitudeOffset:
        return value.empty() ? kNull : joined(value, "' ", token(1));
    case N183Kind::Time:
        return sixDigits(value, ':');
    case N183Kind::Date:
        return sixDigits(value, '-');
    case N183Kind::DateInThreeTokens:
        return value.empty() ? kNull : joined(value, "-", token(1)) + joined("-", token(2));
    case N183Kind::AngleWithReference:
        return value.empty() ? kNull : joined(value, N183_DEGREE " ", token(1));
    case N183Kind::AngleWithSide:
        return value.empty() ? kNull : joined(value, N183_DEGREE " ", token(1) == "L" ? "Left" : "Right");
    case N183Kind::SteeringDirection:
        return value == "L" ? "Left" : value == "R" ? "Right" : kNull;
    default:
        if (definition_->unitKind == N183Unit::Undefined)
            return "!! Undefined !!";
        return tokenTextWithSuffix(unitSuffix());
    }
}

} // namespace Velmora
