#pragma once
// One decoded field of an NMEA 2000 message, and the one-line header texts of
// a message (summary, PGN, addresses, priority, length, data bytes).
#include "protocol/core/HotInline.h"
#include "protocol/n2k/FieldDecode.h"
#include "protocol/n2k/N2KDictionary.h"
#include "protocol/n2k/N2KRecord.h"
#include "protocol/core/TextOut.h"
#include "protocol/n2k/UnitPreferences.h"

#include <cstdint>
#include <span>
#include <string>

namespace Velmora {

class N2KMsg;
struct EnumNameTexts;

class IN2KFieldInfo {
public:
    virtual ~IN2KFieldInfo() = default;
    virtual std::string rawValueText() const = 0;
    virtual bool unitsInValue() const = 0;
    virtual void setUnitsInValue(bool value) = 0;
    virtual std::string indexText() const = 0;
    virtual std::string name() const = 0;
    virtual std::string valueText(const UnitPreferences& units) const = 0;
    virtual uint64_t bitLength() const = 0;
    virtual std::string unitText(const UnitPreferences& units) const = 0;
    virtual bool isInstanceField() const = 0;
    virtual bool isTypeField() const = 0;
};

// A field reads its message's current data on every call; it lives in the
// message's field list from one decode to the next and points back at the
// message, which therefore must not move while the field is in use.
class N2KFieldInfo : public IN2KFieldInfo {
public:
    N2KFieldInfo(const N2KMsg* message, const N2KFieldRef& field);

    std::string rawValueText() const override;
    bool unitsInValue() const override { return unitsInValue_; }
    void setUnitsInValue(bool value) override { unitsInValue_ = value; }
    std::string indexText() const override;
    std::string name() const override;
    // In the given units; kCatalogueUnits (user units off) for the catalogue's own.
    std::string valueText(const UnitPreferences& units) const override;
    // valueText written at the end of `out`.
    void appendValueText(std::string& out, const UnitPreferences& units) const
    {
        appendValueText(out, units, messageData());
    }
    // The same of other data in place of the message's: as many bytes as the
    // message's length, of a message whose fields are these (the same PGN and
    // length, and a layout that follows from them). Exports read each row's
    // bytes where the log holds them instead of copying them into a message.
    void appendValueText(std::string& out, const UnitPreferences& units, const uint8_t* data) const;
    void appendValueText(TextOut& out, const UnitPreferences& units, const uint8_t* data) const;
    // The value texts of `fields` (a message's, in order) of the same data,
    // each followed by a comma; with emptyWhenNotAvailable, "Data not
    // available" is left out and its comma kept. One call a line: exports
    // write millions of such lines.
    static void appendValueTexts(TextOut& out, std::span<const N2KFieldInfo> fields, const UnitPreferences& units,
                                 const uint8_t* data, bool emptyWhenNotAvailable);
    // True when no value text of the field in these units, whatever the
    // data, holds a comma, a double quote, CR or LF: numbers, dates, times,
    // binary digits, status names and the names of values that hold none of
    // these. False where unsure: units, and converted values.
    bool textsAreQuoteFree(const UnitPreferences& units) const;
    uint64_t bitLength() const override;
    std::string unitText(const UnitPreferences& units) const override;
    bool isInstanceField() const override;
    bool isTypeField() const override;

    // Throw DesktopErr -1998 "N2KFieldInfo::Unaligned Byte Access" when the
    // field does not start (or, fixed length, end) on a byte boundary.
    uint32_t byteOffset() const;
    uint64_t byteLength() const;

    uint32_t position() const { return position_; }
    uint32_t bitOffset() const { return bitOffset_; }
    const N2KFieldRef& fieldRef() const { return field_; }
    const N2KMsg* message() const { return message_; }

    void setPosition(uint32_t position) { position_ = position; }
    void setBitOffset(uint32_t bitOffset)
    {
        bitOffset_ = bitOffset;
        settleReads();
    }

private:
    // How the value text reads the field, settled once from its definition:
    // exports ask for millions of texts of the same few fields.
    enum class Route : uint8_t {
        Text,           // characters up to the first NUL
        DscAddress,
        String,         // length and character type first
        SizedBits,      // sized by the field itself: binary digits
        BinaryBitField, // hex bytes to the end of the payload
        Manufacturer,
        Bits,
        Number,
        Float,
        Bytes,          // no decoder: hex bytes as they stand
    };
    static Route routeOf(const N2KFieldRef& field);

    // Bytes of the field that the payload actually holds, from its byte offset.
    uint64_t bytesPresent() const;
    std::string floatText(const uint8_t* data, unsigned size) const;
    // Where the value lies in the data, settled with the offset.
    void settleReads();
    // appendValueText, whose common routes are written inline where it is used.
    VELMORA_HOT_INLINE inline void appendValueTextHere(TextOut& out, const UnitPreferences& units,
                                                           const uint8_t* data) const;
    // A number's text in the catalogue's units: Plain, or an angle with its
    // units. Places 0 to 7: the decimals its type always gives, said again
    // for the compiler to write them.
    template <int Places, bool Plain>
    VELMORA_HOT_INLINE inline void appendCatalogueNumber(TextOut& out, const uint8_t* data) const;
    // appendValueText by the field's route.
    [[gnu::noinline]] void appendRoutedValueText(TextOut& out, const UnitPreferences& units,
                                                 const uint8_t* data) const;
    const uint8_t* messageData() const;

    const N2KMsg* message_;
    uint32_t position_ = 0;
    uint32_t bitOffset_ = 0;
    N2KFieldRef field_;
    // The field's DD entry, looked up once: every value text reads it.
    const LibN2KDD_s* dd_;
    bool unitsInValue_ = false;
    Route route_;
    // Bits: all ones reads as not available (a note of the PGN's field).
    bool checkNotAvailable_ = false;
    // Number and Bits: the text in the catalogue's units is the plain rule
    // (see catalogueTextIsPlain).
    bool plainInCatalogue_ = false;
    // Number: the text in the catalogue's units is the value with its units
    // (see catalogueTextIsValueWithUnits).
    bool withUnitsInCatalogue_ = false;
    // Number and Bits: the DD names some of its values (see ddNamesValues).
    bool namesValues_ = true;
    // Number and Bits: the DD's enumeration texts when it names some values.
    const EnumNameTexts* enumNames_ = nullptr;
    // How the text in the catalogue's units is written, settled once: a
    // number, plain or with its units, at kPlainNumber or kNumberWithUnits
    // plus the decimals its type always gives (0 to 7, when nothing else
    // scales it) or plus kOtherPlaces; a plain bit field; reserved bits as
    // binary digits; a position in radians; another number by the rules of
    // its DD; or by route.
    static constexpr uint8_t kOtherPlaces = 8;
    static constexpr uint8_t kPlainNumber = 0;
    static constexpr uint8_t kNumberWithUnits = 9;
    static constexpr uint8_t kPlainBits = 18;
    static constexpr uint8_t kBinaryDigits = 19;
    static constexpr uint8_t kPositionInRadians = 20;
    static constexpr uint8_t kNumberByRule = 21; // appendN2kValueText
    static constexpr uint8_t kByRoute = 22;
    uint8_t catalogueText_ = kByRoute;
    // Number: the DD's type.
    N2KNumberType number_;
    // Number: the DD's bits at the offset.
    N2KIntegerRead numberRead_;
    // Bits and Manufacturer: the DD's bits at the offset; SizedBits: the field's.
    N2KBitsRead bitsRead_;
};

// "0x{:02X}" under hex display, else "{}" (width 0 or less) or right-aligned in width.
std::string byteText(uint8_t value, int width);
// "0x{:05X}" under hex display, else as byteText.
std::string pgnText(uint32_t pgn, int width);

std::string n2kPgnText(const N2KMsgView& msg, bool hex);
std::string n2kPriorityText(const N2KMsgView& msg, bool hex);
std::string n2kSourceText(const N2KMsgView& msg, bool hex);
std::string n2kDestinationText(const N2KMsgView& msg, bool hex);
std::string n2kLengthText(const N2KMsgView& msg, bool hex);
// Data bytes in hex or decimal, separated by "," (comma) or " ".
std::string n2kDataText(const N2KMsgView& msg, bool hex, bool comma);
// One line for the whole message, the same whatever the hex-display flag.
std::string n2kSummaryText(const N2KMsgView& msg);

} // namespace Velmora
