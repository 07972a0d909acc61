/*
 * Turns characters and byte arrays into text: an ASCII prefix, control-character names, hex,
 * decimal and escaped forms, a printable-text test and a key-to-text table lookup. Each
 * string-returning form starts an empty string and calls its append form. The std::string append
 * forms wrap the string in a TextOut, so the scanning logic lives in one place.
 */
#include "protocol/values/ByteText.h"

#include <cstdint>

#include "platform/Format.h"
#include "protocol/core/HexDigits.h"
#include "protocol/core/VelmBuf.h"

namespace Velmora {

namespace {

// Indexed directly by byte value 0 to 31, which asciiCharName guards with byte < 32.
const char* const kControlNames[32] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT", "LF", "VT", "FF", "CR", "SO", "SI",
    "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US",
};

} // namespace

void appendAsciiText(TextOut& out, const uint8_t* bytes, size_t length)
{
    if (bytes == nullptr)
        return;
    size_t n = 0;
    // The scan stops at the first byte of 0x80 or above, and a 0 byte does not stop it. For
    // example, {0x41, 0x42, 0xC3, 0x43} gives "AB".
    while (n < length && bytes[n] < 0x80)
        ++n;
    out.put(std::string_view(reinterpret_cast<const char*>(bytes), n));
}

void appendAsciiText(std::string& out, const uint8_t* bytes, size_t length)
{
    TextOut text(out);
    appendAsciiText(text, bytes, length);
}

std::string asciiText(const uint8_t* bytes, size_t length)
{
    std::string text;
    appendAsciiText(text, bytes, length);
    return text;
}

std::string textFromBytes(const uint8_t* bytes, unsigned length)
{
    return asciiText(bytes, length);
}

std::string asciiCharName(uint8_t byte)
{
    if (byte < 32)
        return kControlNames[byte];
    if (byte == 127)
        return "DEL";
    if (byte > 127)
        return {};
    return std::string(1, static_cast<char>(byte));
}

const char* lookupKeyText(const KeyText* table, unsigned count, int key)
{
    // An empty table gives "" so that table[0] is never read.
    if (table == nullptr || count == 0)
        return "";
    for (unsigned i = 0; i < count; ++i)
        if (table[i].key == key)
            return table[i].text;
    // When no key matches, the first entry acts as the default.
    return table[0].text;
}

void appendBytesToHexText(std::string& out, const uint8_t* data, size_t length, const char* prefix,
                          const char* separator)
{
    // The checks run in order (null, empty, over 1000 bytes), and each writes a marker instead of
    // any bytes.
    if (data == nullptr) {
        out += "None";
    } else if (length == 0) {
        out += "<Zero size array>";
    } else if (length > 1000) {
        out += "ERROR: ARRAY SIZE > 1000!";
    } else {
        for (size_t i = 0; i < length; ++i) {
            // The prefix goes before every byte and the separator only between bytes. For example,
            // {0x0A, 0xFF} with "0x" and ", " gives "0x0A, 0xFF".
            if (i > 0 && separator != nullptr)
                out += separator;
            if (prefix != nullptr)
                out += prefix;
            appendHexByte(out, data[i]);
        }
    }
}

std::string bytesToHexText(const uint8_t* data, size_t length, const char* prefix, const char* separator)
{
    std::string text;
    appendBytesToHexText(text, data, length, prefix, separator);
    return text;
}

std::string bytesToHexText(VelmBufView buffer, const char* prefix, const char* separator)
{
    return bytesToHexText(buffer.data, buffer.length, prefix, separator);
}

std::string bytesToDecimalText(const uint8_t* data, uint32_t length, const char* prefix, const char* separator)
{
    std::string text;
    if (data == nullptr)
        return text;
    for (uint32_t i = 0; i < length; ++i) {
        if (prefix != nullptr)
            text += prefix;
        text += Velmora::format("{}", static_cast<unsigned>(data[i]));
        // Unlike the hex form, the separator follows every byte, including the last. For example,
        // {1, 2} with "," gives "1,2,".
        if (separator != nullptr)
            text += separator;
    }
    return text;
}

std::string escapedText(const uint8_t* data, size_t length)
{
    std::string text;
    if (data == nullptr)
        return text;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = data[i];
        // Control bytes and DEL appear by name in angle brackets, so 0x0D becomes "<CR>". Bytes
        // from 0x80 become two hex digits, so 0xC3 becomes "<C3>".
        if (b < 0x20 || b == 0x7F) {
            text += '<';
            text += asciiCharName(b);
            text += '>';
        } else if (b >= 0x80) {
            text += Velmora::format("<{:02X}>", static_cast<unsigned>(b));
        } else {
            text += static_cast<char>(b);
        }
    }
    return text;
}

std::string escapedText(std::span<const uint8_t> bytes)
{
    return escapedText(bytes.data(), bytes.size());
}

bool isPrintableText(const char* text, unsigned length)
{
    // A null text counts as printable only when its length is 0.
    if (text == nullptr)
        return length == 0;
    for (unsigned i = 0; i < length; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The range ends at 0x7D, so '~' and DEL fail while NUL passes.
        if (!((b >= 0x20 && b <= 0x7D) || b == 0 || b == '\n' || b == '\r'))
            return false;
    }
    return true;
}

} // namespace Velmora
