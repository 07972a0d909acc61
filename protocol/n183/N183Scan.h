#pragma once
// Scanning NMEA 0183 sentences and decoding the KTF messages "!PVMQB" sentences carry.
#include <cstddef>
#include <cstdint>

#include "protocol/core/VelmBuf.h"

namespace Velmora {

// Flags of a sentence scan.
namespace N183ScanFlag {
constexpr uint16_t NoChecksumField = 1;
constexpr uint16_t ChecksumMismatch = 2;
constexpr uint16_t NoCarriageReturn = 4;
constexpr uint16_t NoLineFeed = 8;
constexpr uint16_t TooLong = 16;
} // namespace N183ScanFlag

// The longest stretch a sentence scan looks at before it gives up on a line end.
constexpr size_t kN183ScanLimit = 400;

// What a scan of raw bytes found at their start.
struct N183SentenceScan {
    const char* start = nullptr;
    size_t length = 0;   // characters consumed, line end included
    uint16_t flags = 0;  // N183ScanFlag bits
    bool isSentence = false;
};

// Recognises an NMEA 0183 sentence ('$' or '!' up to CR, optional LF) at the
// start of the bytes. Never reads beyond length.
N183SentenceScan scanN183Sentence(const char* bytes, size_t length);

// True when the text starts "!PVMQB,1,1,": a KTF message 6-bit encoded in a sentence.
bool isPvmqbSentence(const char* text, size_t length);

// Decodes the 6-bit payload of a "!PVMQB" sentence into out: the unframed KTF
// message without its checksum byte. On any failure out is left empty and the
// result is false; a payload holding only its checksum byte is a failure.
bool decodePvmqbPayload(const char* text, size_t length, VelmBuf_s& out);

} // namespace Velmora
