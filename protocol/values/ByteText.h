#pragma once
// Texts of characters and byte arrays: ASCII, hex, decimal and escaped.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "protocol/core/TextOut.h"

namespace Velmora {

struct VelmBufView;

// ---- Characters and strings ----

// The bytes up to `length`, ending early at the first byte of 0x80 or above.
std::string asciiText(const uint8_t* bytes, size_t length);
void appendAsciiText(TextOut& out, const uint8_t* bytes, size_t length);
void appendAsciiText(std::string& out, const uint8_t* bytes, size_t length);
std::string textFromBytes(const uint8_t* bytes, unsigned length);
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
