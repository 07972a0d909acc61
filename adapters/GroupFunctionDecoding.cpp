/*
 * Turns a group-function message into name, value and units rows. decode writes the function and
 * the 3-byte referenced PGN, then dispatches on the function byte to one reader per layout. Each
 * reader checks a minimum length first and adds an Error row instead of reading past the data.
 * Request and command share decodePairs, the read and write functions share decodeFieldsHeader,
 * and unknown functions show their remaining bytes as hex.
 */
#include "adapters/GroupFunctionDecoding.h"

#include "platform/Format.h"
#include "protocol/ktf/N2kCarrier.h"
#include "protocol/n2k/N2KDictionary.h"

namespace Velmora {

namespace {

// Row names with a dash between number and field; the dash is the single
// byte of the Windows-1252 em dash, as the rest of the program's texts are
// narrow.
constexpr const char* kPairLabel = "Pair {} \x97 Field #{}";
constexpr const char* kSelectionLabel = "Selection {} \x97 Field #{}";
constexpr const char* kParameterLabel = "Parameter {} \x97 Field #{}";

const char* const kPgnErrorTexts[] = {"Acknowledged", "PGN Not Supported", "PGN Temporarily N/A",
                                      "Access Denied", "Not Supported"};
const char* const kIntervalErrorTexts[] = {"Acknowledged", "Tx Interval/Priority Not Supported",
                                           "Tx Interval Too Short", "Access Denied",
                                           "Not Supported"};
const char* const kParameterErrorTexts[] = {"Acknowledged",    "Invalid Parameter Field",
                                            "Temporarily N/A", "Parameter Out of Range",
                                            "Access Denied",   "Not Supported",
                                            "Read Only"};

// Example: the PGN table has 5 entries, so code 2 gives "PGN Temporarily N/A (2)" and code 7 gives
// "Reserved (7)".
template <size_t N>
std::string codeText(const char* const (&texts)[N], unsigned code)
{
    if (code < N)
        return format("{} ({})", texts[code], code);
    return format("Reserved ({})", code);
}

std::string labelText(const char* label, uint64_t number, unsigned field)
{
    // vformat is used because the label is chosen at run time. number is the 1-based pair index
    // and field is the field byte.
    return vformat(label, number, field);
}

} // namespace

std::string groupFunctionName(uint8_t code)
{
    static const char* const names[] = {"Request",           "Command",      "Acknowledge",
                                        "Read Fields",       "Read Fields Reply",
                                        "Write Fields",      "Write Fields Reply"};
    // Codes 0 to 6 are named, and any other code is shown in hex, for example 9 as "Unknown
    // (0x09)".
    if (code < 7)
        return names[code];
    return format("Unknown (0x{:02X})", code);
}

std::string referencedPgnName(uint32_t pgn)
{
    const N2KPgnInfo info(pgn);
    return info.isKnown() ? info.name() : kUnknownPgnName;
}

std::string hexBytesText(const uint8_t* data, uint64_t count)
{
    std::string text;
    for (uint64_t i = 0; i < count; ++i) {
        if (i > 0)
            text += ' ';
        text += format("{:02X}", data[i]);
    }
    return text;
}

GroupFunctionDecoding::GroupFunctionDecoding(VelmBufView buffer) : message_(n2kMsgOfCarrier(buffer)) {}

void GroupFunctionDecoding::addRow(std::string name, std::string value, std::string units)
{
    rows_.push_back({std::move(name), std::move(value), std::move(units)});
}

std::string GroupFunctionDecoding::summaryText() const
{
    if (length() < 4)
        return "Group Function (truncated)";
    // The referenced PGN is bytes 1 to 3, little-endian: 00 EE 01 give 0x01EE00 = 126464.
    const uint32_t pgn = byteAt(1) | byteAt(2) << 8 | byteAt(3) << 16;
    return format("{} for PGN {} ({})", groupFunctionName(byteAt(0)), pgn, referencedPgnName(pgn));
}

void GroupFunctionDecoding::decode()
{
    // Cleared first so that decoding again does not repeat rows.
    rows_.clear();
    if (length() == 0) {
        addRow("Error", "Message too short");
        return;
    }
    // The function row is added before the truncation check, so a message of 1 to 3 bytes still
    // shows its code.
    addRow("Function Code", groupFunctionName(byteAt(0)));
    if (length() < 4) {
        addRow("Error", "Message truncated (need at least 4 bytes)");
        return;
    }
    const uint32_t pgn = byteAt(1) | byteAt(2) << 8 | byteAt(3) << 16;
    addRow("Referenced PGN", format("{} (0x{:05X})", pgn, pgn));
    addRow("Referenced PGN Name", referencedPgnName(pgn));
    switch (byteAt(0)) {
    case 0:
        decodeRequest();
        break;
    case 1:
        decodeCommand();
        break;
    case 2:
        decodeAcknowledge();
        break;
    case 3:
        decodeReadFields();
        break;
    case 4:
    case 5:
    case 6:
        decodeFieldValues();
        break;
    default:
        // Function codes 7 and above have no layout here, so the bytes after the PGN are shown as
        // hex.
        addRow("Raw Data", hexBytesText(data() + 4, length() - 4));
        break;
    }
}

void GroupFunctionDecoding::decodePairs(uint64_t count, uint64_t position, const char* label)
{
    uint64_t p = position;
    // Each value takes remaining / pairs-left bytes, at least 1. Example: 2 pairs from position 11
    // in 17 bytes. The first takes 5 / 2 = 2 bytes and moves to 14, and the second takes 2 / 1 = 2
    // and ends at 17. When only the field byte is left, the value is empty.
    for (uint64_t i = 0; i < count && p < length(); ++i) {
        const uint8_t field = byteAt(p);
        const uint64_t remaining = length() - p - 1;
        uint64_t share = remaining / (count - i);
        if (share == 0)
            share = 1;
        const uint64_t valueLength = p + 1 + share <= length() ? share : remaining;
        addRow(labelText(label, i + 1, field), hexBytesText(data() + p + 1, valueLength));
        p += 1 + valueLength;
    }
}

void GroupFunctionDecoding::decodeRequest()
{
    // The fixed part runs through the pair count at byte 10, so at least 11 bytes are needed.
    if (length() <= 10) {
        addRow("Error", "Request message truncated");
        return;
    }
    const uint32_t interval =
        byteAt(4) | byteAt(5) << 8 | byteAt(6) << 16 | static_cast<uint32_t>(byteAt(7)) << 24;
    if (interval == 0xFFFFFFFF)
        addRow("Transmission Interval", "No change (transmit now)", "ms");
    else
        addRow("Transmission Interval", format("{}", interval), "ms");
    // The offset is stored in units of 10 ms, so a stored 25 is shown as 250.
    const uint32_t offset = byteAt(8) | byteAt(9) << 8;
    if (offset == 0xFFFF)
        addRow("Transmission Offset", "No change");
    else
        addRow("Transmission Offset", format("{}", offset * 10), "ms");
    const uint8_t pairs = byteAt(10);
    addRow("Number of Parameter Pairs", format("{}", pairs));
    decodePairs(pairs, 11, kPairLabel);
}

void GroupFunctionDecoding::decodeCommand()
{
    if (length() < 6) {
        addRow("Error", "Command message truncated");
        return;
    }
    const uint8_t priority = byteAt(4);
    // The low nibble of byte 4 is the priority. A high nibble other than 0xF is shown as a
    // Reserved row.
    addRow("Priority", format("{}", priority & 0x0F));
    if ((priority >> 4) != 0x0F)
        addRow("Reserved", format("0x{:X}", priority >> 4));
    const uint8_t pairs = byteAt(5);
    addRow("Number of Parameter Pairs", format("{}", pairs));
    decodePairs(pairs, 6, kPairLabel);
}

void GroupFunctionDecoding::decodeAcknowledge()
{
    if (length() < 6) {
        addRow("Error", "Acknowledge message truncated");
        return;
    }
    // Byte 4 holds two codes: the low nibble for the PGN and the high nibble for the interval.
    // Parameter codes follow one byte each from byte 6, as many as the message still holds.
    addRow("PGN Error Code", codeText(kPgnErrorTexts, byteAt(4) & 0x0F));
    addRow("Transmission Interval Error", codeText(kIntervalErrorTexts, byteAt(4) >> 4));
    const uint8_t count = byteAt(5);
    addRow("Number of Parameters", format("{}", count));
    for (uint64_t j = 0; j < count && 6 + j < length(); ++j)
        addRow(format("Parameter {} Error", j + 1), codeText(kParameterErrorTexts, byteAt(6 + j)));
}

uint64_t GroupFunctionDecoding::decodeFieldsHeader()
{
    // Bytes 4 and 5 form a little-endian word. Its low 11 bits are the manufacturer code and its
    // top 3 bits the industry group.
    const uint16_t code = static_cast<uint16_t>(byteAt(4) | byteAt(5) << 8);
    addRow("Manufacturer Code", format("{}", code & 0x07FF));
    addRow("Industry Group", format("{}", code >> 13));
    addRow("Unique ID", format("{}", byteAt(6)));
    const uint8_t selections = byteAt(7);
    addRow("Number of Selection Pairs", format("{}", selections));
    addRow("Number of Parameter Pairs", format("{}", byteAt(8)));
    uint64_t p = 9;
    for (uint64_t k = 0; k < selections && p < length(); ++k) {
        const uint8_t field = byteAt(p);
        std::string value;
        // A selection whose value byte would lie past the end is shown with an empty value.
        if (p + 1 < length()) {
            value = format("0x{:02X}", byteAt(p + 1));
            p += 2;
        } else {
            p += 1;
        }
        addRow(labelText(kSelectionLabel, k + 1, field), std::move(value));
    }
    return p;
}

void GroupFunctionDecoding::decodeReadFields()
{
    if (length() < 9) {
        addRow("Error", "Read Fields message truncated");
        return;
    }
    uint64_t p = decodeFieldsHeader();
    // Each requested field is one field-number byte, read after the selections.
    const uint8_t requested = byteAt(8);
    for (uint64_t k = 0; k < requested && p < length(); ++k, ++p)
        addRow(format("Read Field #{}", byteAt(p)), "(requested)");
}

void GroupFunctionDecoding::decodeFieldValues()
{
    // One text for the reply and both write functions.
    if (length() < 9) {
        addRow("Error", "Read Fields Reply message truncated");
        return;
    }
    const uint64_t p = decodeFieldsHeader();
    // Byte 8, the parameter count, decides how many field and value pairs follow the selections.
    decodePairs(byteAt(8), p, kParameterLabel);
}

} // namespace Velmora
