#pragma once
// The data types of the fields of the KTF/JXC message library.
#include <cstddef>
#include <cstdint>

namespace Velmora {

struct ScaledValue;

// One data type of the KTF/JXC message library's fields, addressed by code.
struct LibKtfFieldType_s {
    uint8_t code;       // equal to the record's position
    uint8_t size;       // bytes in the payload (one element for arrays)
    int8_t exponent;    // decimal exponent of the number
    uint32_t codePlusOne;
    uint64_t flags;     // KtfFieldTypeFlag bits
    const char* description;
    const char* renderHint;
};

// Bits of LibKtfFieldType_s::flags.
namespace KtfFieldTypeFlag {
constexpr uint64_t Signed = 1;  // two's complement number
constexpr uint64_t Text = 2;    // characters, not a number
constexpr uint64_t Array = 4;   // bytes shown as an array
}

// Type codes that the decoders name.
namespace KtfFieldTypeCode {
constexpr uint8_t DataArraySizedByPrevious = 12;
constexpr uint8_t ExcelDate = 21;
constexpr uint8_t ExcelTime = 22;
constexpr uint8_t DataArrayRemaining = 47;
constexpr uint8_t Null = 53;
} // namespace KtfFieldTypeCode

extern const LibKtfFieldType_s libKtfFieldTypeTable[];
extern const size_t libKtfFieldTypeCount;

// The type of a code; null for a code past the table.
const LibKtfFieldType_s* findKtfFieldType(uint32_t code);

inline bool isSignedKtfFieldType(const LibKtfFieldType_s& type)
{
    return (type.flags & KtfFieldTypeFlag::Signed) != 0;
}

// A KTF/JXC number of the type's size, little-endian, at the type's exponent;
// signed types are sign-extended while the status tests look at the bits as
// read. Returns ErrCode::BadFieldType for the end marker and beyond and for
// sizes above 8 bytes; a number that runs past `available` bytes reads as
// DataNotAvailable (returning 0).
int decodeKtfNumber(ScaledValue& out, const LibKtfFieldType_s& type, const uint8_t* bytes, size_t available);

} // namespace Velmora
