#pragma once
// Hexadecimal digits read from text and written into text.
#include <cstdint>
#include <string>

// Value of one hex digit (either case), or -1 for any other character.
int hexDigitValue(char c);
// Two hex digits, most significant first; a character that is not a hex
// digit counts as 0.
uint8_t hexPairToByte(const char* two);
// Eight hex digits, most significant first, on the same terms.
uint32_t hexToU32(const char* eight);

// Appends the byte as two upper-case hex digits.
void appendHexByte(std::string& out, uint8_t byte);
