/*
 * Turns one field of an NMEA 2000 message into text (value, raw value, unit name, bit length) and
 * also writes a message's one-line header texts. The constructor sorts the field into a Route with
 * routeOf and caches what the value text needs from its DD. That includes a catalogueText_ code
 * for the common cases, and settleReads derives the read descriptors from the bit offset.
 * setBitOffset reruns settleReads, so a field reads from its current offset. appendValueTextHere
 * takes a switch-driven path when user units are off and otherwise hands the work to
 * appendRoutedValueText. The byte-based routes go through byteOffset and bytesPresent, which throw
 * on unaligned fields and clamp to the payload length.
 */
#include "protocol/n2k/N2KFieldInfo.h"

#include "protocol/n2k/UnitPreferences.h"
#include "platform/Format.h"
#include "protocol/core/DesktopErr.h"
#include "protocol/n2k/FieldDecode.h"
#include "protocol/n2k/LibN2K_Enum.h"
#include "protocol/n2k/N2KMsg.h"
#include "protocol/n2k/ValueText.h"
#include "protocol/values/ByteText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace Velmora {

namespace {

// byteOffset and byteLength both throw with this message.
constexpr const char* kUnalignedAccess = "N2KFieldInfo::Unaligned Byte Access";
// A DD whose bits the field itself sizes.
constexpr uint16_t kFieldSizedDdBits = 0;

// Both Bit and Bit0 format codes count as bit fields throughout the file.
bool isBitFormat(uint32_t code) { return code == N2KFormat::Bit || code == N2KFormat::Bit0; }
// Any code in the closed range Int8 to Uint64 counts as an integer format, by the codes' numeric
// order.
bool isNumberFormat(uint32_t code) { return code >= N2KFormat::Int8 && code <= N2KFormat::Uint64; }

// A DD with no name is never a position. unitText writes such fields as Radian in catalogue units
// and picks their degree style by p[7] otherwise.
bool isPositionDd(const LibN2KDD_s& dd)
{
    if (dd.unitCategory != UnitCategory::Degree || !dd.name)
        return false;
    const std::string_view name(dd.name);
    return name.starts_with("Latitude") || name.starts_with("Longitude");
}

// Cuts what was appended from `start` at its first NUL byte.
void endAtNul(TextOut& text, size_t start)
{
    // Text from `start` onward is searched, so NULs written before `start` are left alone. For
    // example, appended "AB\0\0" is cut to "AB"; with no NUL the text stays as it is.
    const std::string_view appended = text.since(start);
    const size_t nul = appended.find('\0');
    if (nul != std::string_view::npos)
        text.cut(start + nul);
}

} // namespace

// dd_ is looked up before route_ is set, and each route below fills only the cached members its
// value text reads; the rest keep their defaults.
N2KFieldInfo::N2KFieldInfo(const N2KMsg* message, const N2KFieldRef& field)
    : message_(message), field_(field), dd_(field.ddRef().dd()), route_(routeOf(field))
{
    if (route_ == Route::Bits) {
        // The not-available check on all-ones bits comes from the PGN's note for this field
        // number, so only annotated fields report it.
        const LibN2KFieldNote_s* note = findPgnFieldNote(message_->pgn(), field_.field()->fieldNumber);
        checkNotAvailable_ = note && note->checkNotAvailable != 0;
        plainInCatalogue_ = catalogueTextIsPlain(dd_);
        namesValues_ = ddNamesValues(dd_->ddNumber);
    } else if (route_ == Route::Number) {
        number_ = n2kNumberType(field_.ddRef().index(), *field_.ddRef().dd());
        plainInCatalogue_ = catalogueTextIsPlain(dd_);
        withUnitsInCatalogue_ = catalogueTextIsValueWithUnits(dd_);
        namesValues_ = ddNamesValues(dd_->ddNumber);
        // Only an unscaled integer with exponent 0 to -7 has a fixed number of decimals. For
        // example, exponent -2 gives places 2, so catalogueText_ is 2 when plain or 11 with units.
        // A multiplier of 3 or exponent -9 gives kOtherPlaces, that is 8 or 17.
        const bool fixedPlaces =
            number_.multiplier == 1 && number_.rawOffset == 0 && number_.exponent <= 0 && number_.exponent >= -7;
        const uint8_t places = fixedPlaces ? static_cast<uint8_t>(-number_.exponent) : kOtherPlaces;
        // Plain wins over value-with-units, then position in radians; any other number is written
        // by its DD's rules.
        if (plainInCatalogue_)
            catalogueText_ = static_cast<uint8_t>(kPlainNumber + places);
        else if (withUnitsInCatalogue_)
            catalogueText_ = static_cast<uint8_t>(kNumberWithUnits + places);
        else if (catalogueTextIsPositionInRadians(dd_))
            catalogueText_ = kPositionInRadians;
        else
            catalogueText_ = kNumberByRule;
    } else if (route_ == Route::SizedBits) {
        // The AIS spare field is left at kByRoute because its route writes nothing; SizedBits
        // fields of non-bit formats also stay at kByRoute.
        if (isBitFormat(field_.ddRef().formatCode()) && field_.ddRef().index() != N2KDD::AisSpareField)
            catalogueText_ = kBinaryDigits;
    }
    // Bits fields that are not plain keep kByRoute and are written by appendRoutedValueText.
    if (route_ == Route::Bits && plainInCatalogue_)
        catalogueText_ = kPlainBits;
    // enumNames_ stays null unless the DD names some of its values.
    if ((route_ == Route::Bits || route_ == Route::Number) && namesValues_)
        enumNames_ = enumNameTexts(dd_->ddNumber);
    // bitOffset_ is still 0 here; the read descriptors are only correct after setBitOffset sets
    // the real offset.
    settleReads();
}

void N2KFieldInfo::settleReads()
{
    switch (route_) {
    case Route::Number:
        // Numbers read the DD's bit length, while SizedBits below reads the field's own length,
        // since its DD does not fix one.
        numberRead_ = n2kIntegerRead(number_, dd_->bitLength, bitOffset_);
        break;
    case Route::Bits:
    case Route::Manufacturer:
        bitsRead_ = n2kBitsRead(dd_->bitLength, bitOffset_);
        break;
    case Route::SizedBits:
        bitsRead_ = n2kBitsRead(field_.bitLength(), bitOffset_);
        break;
    // Text, string, float and byte routes find their bytes through byteOffset at each call, so
    // nothing is cached for them.
    default:
        break;
    }
}

// The order of the tests decides the route. Character formats come first, so a Char8 field goes to
// Text or DscAddress even when its DD sizes nothing. Reserved, spare and DD-unsized fields come
// before the bit and number tests, so they become SizedBits whatever their format. Anything left
// unmatched falls through to Bytes.
N2KFieldInfo::Route N2KFieldInfo::routeOf(const N2KFieldRef& field)
{
    const N2KDDRef ref = field.ddRef();
    const uint16_t ddIndex = ref.index();
    const uint32_t code = ref.formatCode();
    if (code == N2KFormat::Char8)
        return ddIndex == N2KDD::DscAddress ? Route::DscAddress : Route::Text;
    if (code == N2KFormat::Ch8Or16)
        return Route::String;
    if (ddIndex == N2KDD::ReservedField || ddIndex == N2KDD::AisSpareField || ref.dd()->bitLength == kFieldSizedDdBits)
        return Route::SizedBits;
    if (ddIndex == N2KDD::BinaryBitField)
        return Route::BinaryBitField;
    if (ddIndex == N2KDD::ManufacturerCode)
        return Route::Manufacturer;
    if (isBitFormat(code))
        return Route::Bits;
    if (isNumberFormat(code))
        return Route::Number;
    if (code == N2KFormat::Float32 || code == N2KFormat::Float64)
        return Route::Float;
    return Route::Bytes;
}

uint32_t N2KFieldInfo::byteOffset() const
{
    // Byte-based routes cannot start mid-byte, so an unaligned offset is an error rather than a
    // silent shift.
    if (bitOffset_ % 8 != 0)
        throw DesktopErr(ErrCode::ProgrammingError, kUnalignedAccess, "N2KFieldInfo::byteOffset");
    return bitOffset_ / 8;
}

uint64_t N2KFieldInfo::byteLength() const
{
    const uint16_t bits = field_.bitLength();
    // A variable-length field runs to the payload's end. For example, offset 4 with length 10
    // gives 6, and an offset at or past the end gives 0.
    if (bits == kN2KVariableLength) {
        const uint32_t offset = byteOffset();
        const uint32_t length = message_->length();
        return offset < length ? length - offset : 0;
    }
    // A fixed length must be whole bytes, or the byte count would drop the partial byte.
    if (bits % 8 != 0)
        throw DesktopErr(ErrCode::ProgrammingError, kUnalignedAccess, "N2KFieldInfo::byteLength");
    return bits / 8;
}

uint64_t N2KFieldInfo::bytesPresent() const
{
    // The result is clamped to what the payload holds. For example, byteLength 8 at offset 4 of a
    // 10-byte payload gives min(8, 6) = 6.
    const uint32_t offset = byteOffset();
    const uint32_t length = message_->length();
    if (offset >= length)
        return 0;
    return std::min<uint64_t>(byteLength(), length - offset);
}

std::string N2KFieldInfo::indexText() const { return format("{}", position_); }

std::string N2KFieldInfo::name() const
{
    const char* text = field_.name();
    return text ? text : "";
}

// Listed string, reserved and spare DDs, and DDs whose bit length is 0, take the field's own
// length; all others report the DD's length.
uint64_t N2KFieldInfo::bitLength() const
{
    const N2KDDRef dd = field_.ddRef();
    switch (dd.index()) {
    case N2KDD::ReservedField:
    case N2KDD::GenericNameStringShort:
    case N2KDD::DscSymbolString:
    case N2KDD::FixedAsciiString:
    case N2KDD::AisSpareField:
        return field_.bitLength();
    default:
        break;
    }
    if (dd.dd()->bitLength == kFieldSizedDdBits)
        return field_.bitLength();
    return dd.dd()->bitLength;
}

bool N2KFieldInfo::isInstanceField() const { return field_.isInstanceField(); }
bool N2KFieldInfo::isTypeField() const { return field_.isTypeField(); }

std::string N2KFieldInfo::valueText(const UnitPreferences& units) const
{
    std::string text;
    appendValueText(text, units);
    return text;
}

const uint8_t* N2KFieldInfo::messageData() const { return message_->data(); }

void N2KFieldInfo::appendValueText(std::string& out, const UnitPreferences& units, const uint8_t* data) const
{
    TextOut text(out);
    appendValueText(text, units, data);
}

// Decodes the field, then for Places 0 to 7 replaces the decoded scaling with the fixed decimals
// so that the writer sees constant values. Places -1 keeps the scaling as decoded.
template <int Places, bool Plain>
void N2KFieldInfo::appendCatalogueNumber(TextOut& out, const uint8_t* data) const
{
    ScaledValue value;
    decodeN2KInteger(value, number_, numberRead_, data, message_->length());
    // Only a usable value is written as a number, and its type gave it these.
    if constexpr (Places >= 0) {
        value.exponent = static_cast<int8_t>(-Places);
        value.multiplier = 1;
    }
    if constexpr (Plain)
        return appendPlainN2kValueText(out, value, *dd_, unitsInValue_, enumNames_);
    else
        return appendCatalogueValueWithUnits(out, value, *dd_, unitsInValue_);
}

// The fast path applies only when user units are off. With them on, or for kByRoute, the text goes
// through appendRoutedValueText.
void N2KFieldInfo::appendValueTextHere(TextOut& out, const UnitPreferences& units, const uint8_t* data) const
{
    // Most fields are numbers, bit fields and reserved bits in the catalogue's
    // units: these here, by a choice settled once, without the setup that the
    // other routes need.
    if (units.userUnits == 0) {
        switch (catalogueText_) {
        case kPlainNumber + 0:
            return appendCatalogueNumber<0, true>(out, data);
        case kPlainNumber + 1:
            return appendCatalogueNumber<1, true>(out, data);
        case kPlainNumber + 2:
            return appendCatalogueNumber<2, true>(out, data);
        case kPlainNumber + 3:
            return appendCatalogueNumber<3, true>(out, data);
        case kPlainNumber + 4:
            return appendCatalogueNumber<4, true>(out, data);
        case kPlainNumber + 5:
            return appendCatalogueNumber<5, true>(out, data);
        case kPlainNumber + 6:
            return appendCatalogueNumber<6, true>(out, data);
        case kPlainNumber + 7:
            return appendCatalogueNumber<7, true>(out, data);
        // kOtherPlaces maps to Places -1, which keeps the decoded multiplier and exponent.
        case kPlainNumber + kOtherPlaces:
            return appendCatalogueNumber<-1, true>(out, data);
        case kNumberWithUnits + 0:
            return appendCatalogueNumber<0, false>(out, data);
        case kNumberWithUnits + 1:
            return appendCatalogueNumber<1, false>(out, data);
        case kNumberWithUnits + 2:
            return appendCatalogueNumber<2, false>(out, data);
        case kNumberWithUnits + 3:
            return appendCatalogueNumber<3, false>(out, data);
        case kNumberWithUnits + 4:
            return appendCatalogueNumber<4, false>(out, data);
        case kNumberWithUnits + 5:
            return appendCatalogueNumber<5, false>(out, data);
        case kNumberWithUnits + 6:
            return appendCatalogueNumber<6, false>(out, data);
        case kNumberWithUnits + 7:
            return appendCatalogueNumber<7, false>(out, data);
        case kNumberWithUnits + kOtherPlaces:
            return appendCatalogueNumber<-1, false>(out, data);
        case kPositionInRadians: {
            ScaledValue value;
            decodeN2KInteger(value, number_, numberRead_, data, message_->length());
            return appendCataloguePositionInRadians(out, value);
        }
        // Here units are the catalogue's, but appendN2kValueText still receives them to apply the
        // DD's own rules.
        case kNumberByRule: {
            ScaledValue value;
            decodeN2KInteger(value, number_, numberRead_, data, message_->length());
            return appendN2kValueText(out, value, dd_, unitsInValue_, units);
        }
        case kPlainBits: {
            ScaledValue value;
            decodeN2KBits(value, bitsRead_, data, message_->length(), checkNotAvailable_);
            return appendPlainN2kValueText(out, value, *dd_, unitsInValue_, enumNames_);
        }
        case kBinaryDigits: {
            ScaledValue value;
            // Binary digits ignore any not-available note: all-ones is written as digits when the
            // payload holds the bits.
            decodeN2KBits(value, bitsRead_, data, message_->length(), false);
            // Bits the payload does not hold.
            if (!isRenderableStatus(value.status))
                return appendFieldStatusText(out, value);
            return appendBinaryDigitsText(out, value, field_.bitLength(), true);
        }
        default:
            break;
        }
    }
    appendRoutedValueText(out, units, data);
}

void N2KFieldInfo::appendValueText(TextOut& out, const UnitPreferences& units, const uint8_t* data) const
{
    appendValueTextHere(out, units, data);
}

// Each field's text is followed by a comma, including the last. With emptyWhenNotAvailable and a
// middle field not available, three fields give, for example, "1.5,,3,".
void N2KFieldInfo::appendValueTexts(TextOut& out, std::span<const N2KFieldInfo> fields, const UnitPreferences& units,
                                    const uint8_t* data, bool emptyWhenNotAvailable)
{
    if (!emptyWhenNotAvailable) {
        for (const N2KFieldInfo& field : fields) {
            field.appendValueTextHere(out, units, data);
            out.put(',');
        }
        return;
    }
    // The status name is looked up once and kept; only a cell whose whole text equals it is cut,
    // so longer texts that contain it stay.
    static const std::string_view notAvailable = fieldStatusName(FieldStatus::DataNotAvailable);
    for (const N2KFieldInfo& field : fields) {
        const size_t cell = out.size();
        field.appendValueTextHere(out, units, data);
        if (out.since(cell) == notAvailable)
            out.cut(cell);
        out.put(',');
    }
}

// SizedBits yields only binary digits or a status name. Number and Bits are quote-free only in
// catalogue units, without units in the value, and with value names that hold none of the quoting
// characters. Every other route answers false.
bool N2KFieldInfo::textsAreQuoteFree(const UnitPreferences& units) const
{
    switch (route_) {
    case Route::SizedBits:
        return true;
    case Route::Number:
    case Route::Bits:
        // In the catalogue's units no text of a number adds more than its
        // unit and the name of its value.
        return units.userUnits == 0 && !unitsInValue_ && (!namesValues_ || ddNamesAreQuoteFree(dd_->ddNumber));
    default:
        return false;
    }
}

void N2KFieldInfo::appendRoutedValueText(TextOut& out, const UnitPreferences& units, const uint8_t* data) const
{
    const size_t length = message_->length();
    ScaledValue value;
    switch (route_) {
    case Route::Number:
        decodeN2KInteger(value, number_, numberRead_, data, length);
        if (plainInCatalogue_ && units.userUnits == 0)
            return appendPlainN2kValueText(out, value, *dd_, unitsInValue_, namesValues_);
        return appendN2kValueText(out, value, dd_, unitsInValue_, units);
    case Route::Bits:
        decodeN2KBits(value, bitsRead_, data, length, checkNotAvailable_);
        if (plainInCatalogue_ && units.userUnits == 0)
            return appendPlainN2kValueText(out, value, *dd_, unitsInValue_, namesValues_);
        return appendN2kValueText(out, value, dd_, unitsInValue_, units);
    // Strings read the bytes the payload holds, never beyond. The bus pads
    // them with NUL bytes: the text ends at the first, so that no NUL reaches
    // a view or a text file.
    case Route::Text: {
        // Only bytes the payload holds are read, from the field's byte offset; byteOffset throws
        // when the field is unaligned.
        const uint8_t* bytes = data + byteOffset();
        const size_t n = bytesPresent();
        const size_t start = out.size();
        appendAsciiText(out, bytes, n);
        return endAtNul(out, start);
    }
    case Route::DscAddress: {
        const uint8_t* bytes = data + byteOffset();
        return appendDscAddressText(out, bytes, bytesPresent());
    }
    case Route::String: {
        const size_t start = out.size();
        appendN2kStringText(out, data + byteOffset(), bytesPresent());
        return endAtNul(out, start);
    }
    case Route::SizedBits: {
        const N2KDDRef ref = field_.ddRef();
        const uint32_t code = ref.formatCode();
        // value is decoded only for bit and number formats; the AIS spare field then returns with
        // nothing written, leaving an empty cell.
        const int bits = field_.bitLength();
        if (isBitFormat(code))
            decodeN2KBits(value, bitsRead_, data, length, false);
        else if (isNumberFormat(code))
            decodeN2KNumber(value, ref.index(), *ref.dd(), data, length, bits, bitOffset_);
        if (ref.index() == N2KDD::AisSpareField)
            return;
        // Bits the payload does not hold.
        if (!isRenderableStatus(value.status))
            return appendFieldStatusText(out, value);
        return appendBinaryDigitsText(out, value, static_cast<unsigned>(bits), true);
    }
    case Route::BinaryBitField: {
        if (field_.owner() && field_.owner()->definition()->pgn == 129812) {
            out.put("PGN 129812: AIS Message #26 multiple bit-fields for 5 slots - must complete");
            return;
        }
        // The bytes from the field's offset to the payload end are shown as space-separated hex.
        // An offset exactly at the end writes "Empty data array", and one past it writes an error
        // text.
        const uint32_t offset = byteOffset();
        if (offset == length)
            out.put("Empty data array");
        else if (offset < length)
            out.put(bytesToHexText(data + offset, length - offset, "", " "));
        else
            out.put("Error: byte index out of range");
        return;
    }
    // Writes the manufacturer name for the raw code, followed by the code itself in parentheses.
    case Route::Manufacturer:
        decodeN2KBits(value, bitsRead_, data, length, false);
        out.put(manufacturerName(static_cast<uint32_t>(value.raw)));
        out.put(" (");
        appendScaledValueText(out, value, -1);
        out.put(')');
        return;
    case Route::Float:
        // Float32 reads 4 bytes, and Float64 reads 8.
        out.put(floatText(data, field_.ddRef().formatCode() == N2KFormat::Float32 ? 4 : 8));
        return;
    case Route::Bytes:
        break;
    }
    // No decoder for this format: show the bytes as they stand.
    if (bitOffset_ % 8 != 0 || field_.bitLength() % 8 != 0) {
        out.put("Not decoded");
        return;
    }
    const uint64_t n = bytesPresent();
    if (n == 0)
        out.put(fieldStatusName(FieldStatus::DataNotAvailable));
    else
        out.put(bytesToHexText(data + byteOffset(), n, "", " "));
}

// IEEE 754 little-endian, scaled by the DD's resolution when it has one.
std::string N2KFieldInfo::floatText(const uint8_t* data, unsigned size) const
{
    // An unaligned field, or one the payload holds only in part, reads as not available, so no
    // byte past the payload is read.
    if (bitOffset_ % 8 != 0 || bytesPresent() < size)
        return fieldStatusName(FieldStatus::DataNotAvailable);
    const uint8_t* bytes = data + byteOffset();
    // Byte i is shifted left by 8*i, so the first byte is least significant. For example, 00 00 80
    // 3F gives 0x3F800000, which is 1.0f.
    uint64_t bits = 0;
    for (unsigned i = 0; i < size; ++i)
        bits |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    double value;
    if (size == 4) {
        const uint32_t narrow = static_cast<uint32_t>(bits);
        float f;
        std::memcpy(&f, &narrow, sizeof f);
        value = f;
    } else {
        std::memcpy(&value, &bits, sizeof value);
    }
    // NaN is treated as not available.
    if (std::isnan(value))
        return fieldStatusName(FieldStatus::DataNotAvailable);
    const LibN2KDD_s& dd = *field_.ddRef().dd();
    // A multiplier above 1 multiplies and one below -1 divides by its magnitude, while -1, 0 and 1
    // leave the value unchanged. For example, -4 divides by 4. An exponent of -3 then multiplies
    // by 0.001.
    if (dd.resolutionMultiplier > 1)
        value *= dd.resolutionMultiplier;
    else if (dd.resolutionMultiplier < -1)
        value /= -dd.resolutionMultiplier;
    if (dd.resolutionExponent != 0)
        value *= std::pow(10.0, dd.resolutionExponent);
    // A Float32 result is narrowed back to float before formatting, so its text follows float
    // precision rather than the widened double.
    std::string text = size == 4 ? format("{}", static_cast<float>(value)) : format("{}", value);
    appendUnitName(&dd, text, unitsInValue_);
    return text;
}

// Bit and number formats are decoded at the DD's bit length from the current offset of the
// message's own data; other formats give an empty string.
std::string N2KFieldInfo::rawValueText() const
{
    const N2KDDRef ref = field_.ddRef();
    const LibN2KDD_s& dd = *ref.dd();
    const uint32_t code = ref.formatCode();
    ScaledValue value;
    switch (code) {
    case N2KFormat::Ch8Or16:
        return "ch8or16 - add renderer";
    case N2KFormat::Char16:
        return "ch16n - add renderer";
    case N2KFormat::Char8:
        return "ch8n - add renderer";
    default:
        break;
    }
    if (isBitFormat(code))
        decodeN2KBits(value, dd.bitLength, message_->data(), message_->length(), bitOffset_, true);
    else if (isNumberFormat(code))
        decodeN2KNumber(value, ref.index(), dd, message_->data(), message_->length(), dd.bitLength,
                        bitOffset_);
    else
        return {};
    // Statuses that cannot be rendered, such as data not available, all read "Invalid value".
    if (!isRenderableStatus(value.status))
        return "Invalid value";
    // A uint64 field keeps its bits in the signed raw value.
    if (code == N2KFormat::Uint64)
        return format("{}", static_cast<uint64_t>(value.raw));
    return format("{}", value.raw);
}

std::string N2KFieldInfo::unitText(const UnitPreferences& p) const
{
    const LibN2KDD_s& dd = *field_.ddRef().dd();
    const bool position = isPositionDd(dd);
    // In catalogue units a position reads "Radian" and every other field reads its DD's unit name.
    if (p.userUnits == 0)
        return position ? "Radian" : ddUnitName(&dd);

    switch (dd.unitCategory) {
    case UnitCategory::Degree:
        if (position) {
            // p[7] picks the position style: 0 gives Degree, 2 gives DMS, and any other value
            // gives Deg Min.
            if (p[7] == 0)
                return "Degree";
            return p[7] == 2 ? "DMS" : "Deg Min";
        }
        return "Degree";
    case UnitCategory::Kelvin:
        // p[1] picks temperature: 1 gives Fahrenheit, 2 gives K, and anything else gives Celsius.
        if (p[1] == 1)
            return std::string(1, kDegreeSign) + " F";
        if (p[1] == 2)
            return "K";
        return std::string(1, kDegreeSign) + " C";
    case UnitCategory::Metre:
        // p[3] picks distance: 1 gives Miles, 2 gives km, and otherwise NM.
        return p[3] == 1 ? "Miles" : p[3] == 2 ? "km" : "NM";
    case UnitCategory::CubicMetre:
        // p[5] picks volume, and the flow line below reuses it.
        return p[5] == 1 ? "US Gal" : "Litres";
    case UnitCategory::CubicMetresPerHour:
        return p[5] == 1 ? "US Gal/h" : "L/h";
    case UnitCategory::MetrePerSecond:
        // p[2] picks speed, p[4] below picks pressure, and p[6] picks angles and angular rates.
        return p[2] == 1 ? "mph" : p[2] == 2 ? "km/h" : "Knots";
    case UnitCategory::Pascal:
    case UnitCategory::KiloPascal:
        return p[4] == 1 ? "bar" : p[4] == 2 ? "kPa" : "PSI";
    case UnitCategory::Radian:
        return p[6] == 1 ? "Radian" : "Degree";
    case UnitCategory::RadianPerSecond:
        return p[6] == 1 ? "Radian per second" : "Degree per second";
    default:
        return ddUnitName(&dd);
    }
}

// ---- Header texts ----

std::string byteText(uint8_t value, int width)
{
    // Under hex display the width is ignored, and the value always takes two hex digits.
    if (hexDisplay())
        return format("0x{:02X}", value);
    if (width <= 0)
        return format("{}", value);
    return format("{:{}}", value, width);
}

std::string pgnText(uint32_t pgn, int width)
{
    // A PGN takes five hex digits under hex display.
    if (hexDisplay())
        return format("0x{:05X}", pgn);
    if (width <= 0)
        return format("{}", pgn);
    return format("{:{}}", pgn, width);
}

std::string n2kPgnText(const N2KMsgView& msg, bool hex)
{
    // The decimal PGN is right-aligned in 6 columns, and the source, destination and length below
    // in 3.
    return hex ? format("0x{:05X}", msg.pgn) : format("{:6d}", msg.pgn);
}

std::string n2kPriorityText(const N2KMsgView& msg, bool hex)
{
    return hex ? format("0x{:02X}", msg.priority) : format("{}", msg.priority);
}

std::string n2kSourceText(const N2KMsgView& msg, bool hex)
{
    return hex ? format("0x{:02X}", msg.source) : format("{:3}", msg.source);
}

std::string n2kDestinationText(const N2KMsgView& msg, bool hex)
{
    return hex ? format("0x{:02X}", msg.destination) : format("{:3}", msg.destination);
}

std::string n2kLengthText(const N2KMsgView& msg, bool hex)
{
    return hex ? format("0x{:02X}", msg.dataLength) : format("{:3}", msg.dataLength);
}

std::string n2kDataText(const N2KMsgView& msg, bool hex, bool comma)
{
    const char* separator = comma ? "," : " ";
    // The length is clamped so the text never covers more than kN2kMaxDataLength bytes, whatever
    // dataLength claims.
    const uint32_t length = std::min(msg.dataLength, kN2kMaxDataLength);
    if (hex)
        return bytesToHexText(msg.data, length, "", separator);
    return bytesToDecimalText(msg.data, length, "", separator);
}

std::string n2kSummaryText(const N2KMsgView& msg)
{
    const uint32_t length = std::min(msg.dataLength, kN2kMaxDataLength);
    // Size shows dataLength unclamped, while Data shows only the clamped bytes, so the two can
    // differ.
    return format("PGN {:6d}/0x{:05X}, Src: {:3}, Dst: {:3}, Pri: {}, Size: {:3},  Data: {}", msg.pgn,
                  msg.pgn, msg.source, msg.destination, msg.priority, msg.dataLength,
                  bytesToHexText(msg.data, length, "", " "));
}

} // namespace Velmora
