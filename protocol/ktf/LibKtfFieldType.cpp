/*
 * Defines the KTF field-type table, whose row i has code i, and two helpers over it.
 * findKtfFieldType turns a code into its row by indexing. decodeKtfNumber checks that a row
 * describes a number of at most 8 bytes before handing its size, exponent and signedness to
 * decodeLittleEndianNumber. Each row gives a byte size, an exponent, code + 1, flags, a
 * description and a rendering hint.
 */
#include "protocol/ktf/LibKtfFieldType.h"

#include <iterator>

#include "protocol/core/DesktopErr.h"
#include "protocol/values/LittleEndianNumber.h"

namespace Velmora {

namespace {
// Shortened flag names used by the table rows below.
constexpr uint64_t kSigned = KtfFieldTypeFlag::Signed;
constexpr uint64_t kText = KtfFieldTypeFlag::Text;
constexpr uint64_t kArray = KtfFieldTypeFlag::Array;
} // namespace

// code, size, exponent, code + 1, flags, description, rendering hint
const LibKtfFieldType_s libKtfFieldTypeTable[] = {
    {0, 1, 0, 1, 0, "Unsigned 8-bit integer", "decimal"},
    {1, 1, 0, 2, kSigned, "Signed 8-bit integer", "decimal"},
    {2, 2, 0, 3, 0, "Unsigned 16-bit integer", "decimal"},
    {3, 2, 0, 4, kSigned, "Signed 16-bit integer", "decimal"},
    {4, 4, 0, 5, 0, "Unsigned 32-bit integer", "decimal"},
    {5, 4, 0, 6, kSigned, "Signed 32-bit integer", "decimal"},
    {6, 8, 0, 7, 0, "Unsigned 64-bit integer", "decimal"},
    {7, 8, 0, 8, kSigned, "Signed 64-bit integer", "decimal"},
    {8, 1, 0, 9, 0, "Boolean", "true/false"},
    {9, 1, 0, 10, kText, "Zero-terminated text", "text"},
    {10, 32, 0, 11, kText, "Fixed 32-character text", "text"},
    {11, 1, 0, 12, kText, "Variable-length text, length byte first", "text"},
    {12, 1, 0, 13, kArray, "Data array sized by the previous field", "hex bytes"},
    {13, 1, 0, 14, 0, "Unsigned 8-bit integer shown in binary", "binary"},
    {14, 2, 0, 15, 0, "Unsigned 16-bit integer shown in binary", "binary"},
    {15, 4, 0, 16, 0, "Unsigned 32-bit integer shown in binary", "binary"},
    {16, 2, 0, 17, 0, "Unsigned 16-bit integer shown in hexadecimal", "hex"},
    {17, 4, 0, 18, 0, "Unsigned 32-bit integer shown in hexadecimal", "hex"},
    {18, 4, 0, 19, 0, "Unsigned 32-bit integer shown in decimal and hexadecimal", "decimal and hex"},
    {19, 2, -2, 20, 0, "Version with 2 decimals", "version"},
    {20, 2, -3, 21, 0, "Version with 3 decimals", "version"},
    {21, 2, 0, 22, 0, "Spreadsheet-style date", "dd/mm/yyyy"},
    {22, 2, 0, 23, 0, "Spreadsheet-style time of day", "hh:mm:ss"},
    {23, 2, 0, 24, 0, "Transmit rate in milliseconds", "ms"},
    {24, 2, 0, 25, 0, "Time in milliseconds", "ms"},
    {25, 4, 0, 26, 0, "Time in seconds", "duration"},
    {26, 4, 0, 27, 0, "Transmit rate in milliseconds", "ms"},
    {27, 4, 0, 28, 0, "Time in milliseconds", "ms"},
    {28, 4, 0, 29, 0, "Time in microseconds", "us"},
    {29, 8, 0, 30, 0, "Time in units of 100 picoseconds", "100 ps"},
    {30, 2, 0, 31, 0, "Device model id", "model name"},
    {31, 2, 0, 32, 0, "Device model sub id", "sub id name"},
    {32, 2, 0, 33, 0, "Operating mode", "mode name"},
    {33, 1, 0, 34, 0, "Hardware protocol", "protocol name"},
    {34, 3, 0, 35, 0, "PGN, 3 bytes", "pgn"},
    {35, 4, 0, 36, 0, "PGN, 4 bytes", "pgn"},
    {36, 8, 0, 37, 0, "CAN NAME", "hex"},
    {37, 4, 0, 38, 0, "Structure variant id", "hex"},
    {38, 2, 0, 39, 0, "Flash or RAM size in 256-byte blocks", "bytes"},
    {39, 1, 0, 40, 0, "Communications codec", "codec name"},
    {40, 1, 0, 41, 0, "Microcontroller architecture", "architecture name"},
    {41, 12, 0, 42, kArray, "96-bit unique device id", "hex bytes"},
    {42, 1, 0, 43, 0, "CRC size in bits", "decimal"},
    {43, 1, 0, 44, 0, "Receive PGN mask", "mask name"},
    {44, 4, 0, 45, 0, "Step and maximum step, 16 bits each", "step/max"},
    {45, 8, 0, 46, 0, "MAC/EUI address", "hex bytes"},
    {46, 4, 0, 47, 0, "Structure variant data", "decimal"},
    {47, 1, 0, 48, kArray, "Data array of the remaining payload", "hex bytes"},
    {48, 4, -6, 49, kSigned, "Signed voltage in volts", "V"},
    {49, 4, -6, 50, kSigned, "Signed current in amperes", "A"},
    {50, 4, -2, 51, kSigned, "Signed relative humidity in percent", "%"},
    {51, 4, -2, 52, kSigned, "Signed temperature in degrees Celsius", "C"},
    {52, 4, -6, 53, kSigned, "Signed coefficient", "decimal"},
    {53, 0, 0, 54, 0, "End marker / null field", "none"},
};

// Taken from the array, so an added row is found by findKtfFieldType without another change.
const size_t libKtfFieldTypeCount = std::size(libKtfFieldTypeTable);

const LibKtfFieldType_s* findKtfFieldType(uint32_t code)
{
    // Indexing works because each row's code equals its position, 0 through 53; a code of 54 or
    // above gives nullptr.
    return code < libKtfFieldTypeCount ? &libKtfFieldTypeTable[code] : nullptr;
}

int decodeKtfNumber(ScaledValue& out, const LibKtfFieldType_s& type, const uint8_t* bytes, size_t available)
{
    // Set first, so a rejected type leaves out marked as holding no data.
    out.status = FieldStatus::DataNotAvailable;
    // Rejects codes at or past KtfFieldTypeCode::Null and any size over 8: code 10 (32 bytes) and
    // code 41 (12 bytes) fail here.
    if (type.code >= KtfFieldTypeCode::Null || type.size > 8)
        return ErrCode::BadFieldType;
    // Size and exponent come straight from the row, for example 2 and -2 for code 19; signedness
    // comes from isSignedKtfFieldType.
    decodeLittleEndianNumber(out, type.size, type.exponent, isSignedKtfFieldType(type), bytes, available);
    // 0 means only that the type was accepted; how the bytes and available fared is left to out.
    return 0;
}

} // namespace Velmora
