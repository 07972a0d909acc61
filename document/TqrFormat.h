#pragma once
// The bytes of the log file format: escape framing, tag types and tag payloads.
#include <cstdint>

namespace Velmora {

// A tag is ESC 0x01, its type byte and payload, ESC 0x0A; an escape byte
// among the bytes of a tag or of raw traffic is written twice.
constexpr uint8_t kTqrEscape = 0x1B;
constexpr uint8_t kTqrTagStart = 0x01;
constexpr uint8_t kTqrTagEnd = 0x0A;

// Tag type bytes.
namespace TqrTag {
constexpr uint32_t None = 0;
constexpr uint32_t Version = 1;
constexpr uint32_t Description = 2;
constexpr uint32_t TimeUtc = 3;
constexpr uint32_t ElementType = 4;
constexpr uint32_t DirectionMarker = 5;
constexpr uint32_t Unknown = 6;
constexpr uint32_t KtfFrame = 7;
} // namespace TqrTag

// The payload byte of a direction tag; any other value means no direction.
namespace TqrDirection {
constexpr uint8_t Received = 0;
constexpr uint8_t Transmitted = 1;
} // namespace TqrDirection

// The version a written file's version tag gives, in thousandths (1.002).
constexpr uint32_t kTqrFormatVersion = 1002;

} // namespace Velmora
