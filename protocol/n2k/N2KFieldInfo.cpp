#include "protocol/n2k/N2KFieldInfo.h"

#include "protocol/n2k/UnitPreferences.h"
#include "platform/Format.h"
#include "protocol/core/DesktopErr.h"
#include "protocol/n2k/FieldDecode.h"
#include "protocol/n2k/N2KMsg.h"
#include "protocol/n2k/ValueText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace Velmora {

namespace {

constexpr const char* kUnalignedAccess = "N2KFieldInfo::Unaligned Byte Access";
// A DD whose bits the field itself sizes.
constexpr uint16_t kFieldSizedDdBits = 0;

bool isBitFormat(uint32_t code) { return code == N2KFormat::Bit || code == N2KFormat::Bit0; }
bool isNumberFormat(uint32_t code) { return code >= N2KFormat::Int8 && code <= N2KFormat::Uint64; }

bool isPositionDd(const LibN2KDD_s& dd)
{
    if (dd.unitCategory != UnitCategory::Degree || !dd.name)
        return false;
    const std::string_view name(dd.name);
    return name.starts_with("Latitude") || name.starts_with("Longitude");
}

std::string endAtNul(std::string text)
{
    const size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    return text;
}

} // namespace

N2KFieldInfo::N2KFieldInfo(const N2KMsg* message, const N2KFieldRef& field)
    : message_(message), field_(field)
{
}

uint32_t N2KFieldInfo::byteOffset() const
{
    if (bitOffset_ % 8 != 0)
        throw DesktopErr(ErrCode::ProgrammingError, kUnalignedAccess, "N2KFieldInfo::byteOffset");
    return bitOffset_ / 8;
}

uint64_t N2KFieldInfo::byteLength() const
{
    const uint16_t bits = field_.bitLength();
    if (bits == kN2KVariableLength) {
        const uint32_t offset = byteOffset();
        const uint32_t length = message_->length();
        return offset < length ? length - offset : 0;
    }
    if (bits % 8 != 0)
        throw DesktopErr(ErrCode::ProgrammingError, kUnalignedAccess, "N2KFieldInfo::byteLength");
    return bits / 8;
}

uint64_t N2KFieldInfo::bytesPresent() const
{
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
    const N2KDDRef ref = field_.ddRef();
    const LibN2KDD_s& dd = *ref.dd();
    const uint16_t ddIndex = ref.index();
    const uint32_t code = ref.formatCode();
    const uint8_t* data = message_->data();
    const size_t length = message_->length();

    // Strings read the bytes the payload holds, never beyond. The bus pads
    // them with NUL bytes: the text ends at the first, so that no NUL reaches
    // a view or a text file.
    if (code == N2KFormat::Char8) {
        const uint8_t* bytes = data + byteOffset();
        const size_t n = bytesPresent();
        if (ddIndex == N2KDD::DscAddress)
            return dscAddressText(bytes, n);
        return endAtNul(asciiText(bytes, n));
    }
    if (code == N2KFormat::Ch8Or16)
        return endAtNul(n2kStringText(data + byteOffset(), bytesPresent()));

    if (ddIndex == N2KDD::ReservedField || ddIndex == N2KDD::AisSpareField ||
        dd.bitLength == kFieldSizedDdBits) {
        const int bits = field_.bitLength();
        ScaledValue value;
        if (isBitFormat(code))
            decodeN2KBits(value, bits, data, length, bitOffset_, false);
        else if (isNumberFormat(code))
            decodeN2KNumber(value, ddIndex, dd, data, length, bits, bitOffset_);
        if (ddIndex == N2KDD::AisSpareField)
            return {};
        // Bits the payload does not hold.
        if (!isRenderableStatus(value.status))
            return fieldStatusText(value);
        return binaryDigitsText(value, static_cast<unsigned>(bits), true);
    }

    if (ddIndex == N2KDD::BinaryBitField) {
        if (field_.owner() && field_.owner()->definition()->pgn == 129812)
            return "PGN 129812: AIS Message #26 multiple bit-fields for 5 slots - must complete";
        const uint32_t offset = byteOffset();
        if (offset == length)
            return "Empty data array";
        if (offset < length)
            return bytesToHexText(data + offset, length - offset, "", " ");
        return "Error: byte index out of range";
    }

    if (ddIndex == N2KDD::ManufacturerCode) {
        ScaledValue value;
        decodeN2KBits(value, dd.bitLength, data, length, bitOffset_, false);
        return format("{} ({})", manufacturerName(static_cast<uint32_t>(value.raw)),
                      scaledValueText(value, -1));
    }

    ScaledValue value;
    if (isBitFormat(code)) {
        const LibN2KFieldNote_s* note =
            findPgnFieldNote(message_->pgn(), field_.field()->fieldNumber);
        const bool check = note && note->checkNotAvailable != 0;
        decodeN2KBits(value, dd.bitLength, data, length, bitOffset_, check);
    } else if (isNumberFormat(code)) {
        decodeN2KNumber(value, ddIndex, dd, data, length, dd.bitLength, bitOffset_);
    } else if (code == N2KFormat::Float32 || code == N2KFormat::Float64) {
        return floatText(code == N2KFormat::Float32 ? 4 : 8);
    } else {
        // No decoder for this format: show the bytes as they stand.
        if (bitOffset_ % 8 != 0 || field_.bitLength() % 8 != 0)
            return "Not decoded";
        const uint64_t n = bytesPresent();
        if (n == 0)
            return fieldStatusName(FieldStatus::DataNotAvailable);
        return bytesToHexText(data + byteOffset(), n, "", " ");
    }
    return n2kValueText(value, &dd, unitsInValue_, units);
}

// IEEE 754 little-endian, scaled by the DD's resolution when it has one.
std::string N2KFieldInfo::floatText(unsigned size) const
{
    if (bitOffset_ % 8 != 0 || bytesPresent() < size)
        return fieldStatusName(FieldStatus::DataNotAvailable);
    const uint8_t* bytes = message_->data() + byteOffset();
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
    if (std::isnan(value))
        return fieldStatusName(FieldStatus::DataNotAvailable);
    const LibN2KDD_s& dd = *field_.ddRef().dd();
    if (dd.resolutionMultiplier > 1)
        value *= dd.resolutionMultiplier;
    else if (dd.resolutionMultiplier < -1)
        value /= -dd.resolutionMultiplier;
    if (dd.resolutionExponent != 0)
        value *= std::pow(10.0, dd.resolutionExponent);
    std::string text = size == 4 ? format("{}", static_cast<float>(value)) : format("{}", value);
    appendUnitName(&dd, text, unitsInValue_);
    return text;
}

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
    if (p.userUnits == 0)
        return position ? "Radian" : ddUnitName(&dd);

    switch (dd.unitCategory) {
    case UnitCategory::Degree:
        if (position) {
            if (p[7] == 0)
                return "Degree";
            return p[7] == 2 ? "DMS" : "Deg Min";
        }
        return "Degree";
    case UnitCategory::Kelvin:
        if (p[1] == 1)
            return std::string(1, kDegreeSign) + " F";
        if (p[1] == 2)
            return "K";
        return std::string(1, kDegreeSign) + " C";
    case UnitCategory::Metre:
        return p[3] == 1 ? "Miles" : p[3] == 2 ? "km" : "NM";
    case UnitCategory::CubicMetre:
        return p[5] == 1 ? "US Gal" : "Litres";
    case UnitCategory::CubicMetresPerHour:
        return p[5] == 1 ? "US Gal/h" : "L/h";
    case UnitCategory::MetrePerSecond:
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
    if (hexDisplay())
        return format("0x{:02X}", value);
    if (width <= 0)
        return format("{}", value);
    return format("{:{}}", value, width);
}

std::string pgnText(uint32_t pgn, int width)
{
    if (hexDisplay())
        return format("0x{:05X}", pgn);
    if (width <= 0)
        return format("{}", pgn);
    return format("{:{}}", pgn, width);
}

std::string n2kPgnText(const N2KMsgView& msg, bool hex)
{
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
    const uint32_t length = std::min(msg.dataLength, kN2kMaxDataLength);
    if (hex)
        return bytesToHexText(msg.data, length, "", separator);
    return bytesToDecimalText(msg.data, length, "", separator);
}

std::string n2kSummaryText(const N2KMsgView& msg)
{
    const uint32_t length = std::min(msg.dataLength, kN2kMaxDataLength);
    return format("PGN {:6d}/0x{:05X}, Src: {:3}, Dst: {:3}, Pri: {}, Size: {:3},  Data: {}", msg.pgn,
                  msg.pgn, msg.source, msg.destination, msg.priority, msg.dataLength,
                  bytesToHexText(msg.data, length, "", " "));
}

std::string n2kPgnText(const N2KMsg& msg, bool hex) { return n2kPgnText(toN2kMsgView(msg), hex); }
std::string n2kPriorityText(const N2KMsg& msg, bool hex) { return n2kPriorityText(toN2kMsgView(msg), hex); }
std::string n2kSourceText(const N2KMsg& msg, bool hex) { return n2kSourceText(toN2kMsgView(msg), hex); }
std::string n2kDestinationText(const N2KMsg& msg, bool hex)
{
    return n2kDestinationText(toN2kMsgView(msg), hex);
}
std::string n2kLengthText(const N2KMsg& msg, bool hex) { return n2kLengthText(toN2kMsgView(msg), hex); }
std::string n2kDataText(const N2KMsg& msg, bool hex, bool comma)
{
    return n2kDataText(toN2kMsgView(msg), hex, comma);
}
std::string n2kSummaryText(const N2KMsg& msg) { return n2kSummaryText(toN2kMsgView(msg)); }

} // namespace Velmora
