/*
 * Manages the bytes of a log element, which either references memory it does not own or holds a
 * malloc'd copy that it frees, with ownsData_ telling the two apart. copyIn makes that copy, and
 * the copy constructor duplicates only an owned copy while a reference stays shared. Both
 * assignments are built on the copy constructor and release.
 */
#include "document/TQRElement.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "protocol/core/DesktopErr.h"

namespace Velmora {

namespace {

// Returns a malloc'd duplicate that the caller frees with std::free; a failed allocation throws
// instead of returning null.
const uint8_t* copyBytes(const uint8_t* data, uint64_t length, const char* failure)
{
    auto* block = static_cast<uint8_t*>(std::malloc(length));
    if (!block)
        throw DesktopErr(ErrCode::NoStorage, failure);
    std::memcpy(block, data, length);
    return block;
}

} // namespace

void TQRElement::copyIn(const uint8_t* data, uint64_t length)
{
    // Set before the early return, so an element asked to copy no bytes still counts as owning;
    // release then finds data_ null and frees nothing.
    ownsData_ = true;
    if (length == 0 || !data)
        return;
    if (length > kMaxLength)
        throw DesktopErr(ErrCode::BufferTooLarge, "Buffer size too large");
    data_ = copyBytes(data, length, "TQRELement allocation failed");
    // The limit checked above keeps the length within uint16_t, so this cast loses nothing.
    length_ = static_cast<uint16_t>(length);
}

TQRElement::TQRElement(const TQRElement& other)
    : time_(other.time_), variant_(other.variant_), data_(other.data_), pgn_(other.pgn_),
      length_(other.length_), source_(other.source_), direction_(other.direction_),
      ownsData_(other.ownsData_), assembled_(other.assembled_), consumed_(other.consumed_)
{
    // Clearing the fields before copyBytes means that if it throws, this element never holds
    // other's pointer as its own.
    if (ownsData_ && data_ && length_ > 0) {
        data_ = nullptr;
        uint16_t n = length_;
        length_ = 0;
        ownsData_ = false;
        data_ = copyBytes(other.data_, n, "TQRElement allocation failed");
        length_ = n;
        ownsData_ = true;
    }
}

TQRElement& TQRElement::operator=(const TQRElement& other)
{
    if (this != &other) {
        // Copy then move: a failed allocation throws before any field of *this changes.
        TQRElement copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TQRElement& TQRElement::operator=(TQRElement&& other) noexcept
{
    if (this != &other) {
        // Frees this element's own copy first; other is then left without bytes and not owning, so
        // its destructor frees nothing.
        release();
        time_ = other.time_;
        variant_ = other.variant_;
        data_ = other.data_;
        pgn_ = other.pgn_;
        length_ = other.length_;
        source_ = other.source_;
        direction_ = other.direction_;
        ownsData_ = other.ownsData_;
        assembled_ = other.assembled_;
        consumed_ = other.consumed_;
        other.data_ = nullptr;
        other.length_ = 0;
        other.ownsData_ = false;
    }
    return *this;
}

void TQRElement::release()
{
    if (ownsData_ && data_)
        std::free(const_cast<uint8_t*>(data_));
    data_ = nullptr;
    length_ = 0;
}

void TQRElement::unwrapPayload(VelmBuf& out) const
{
    if (!data_ || length_ == 0)
        return;
    VelmBuf bytes(data_, length_, length_);
    unwrapVariantPayload(variant_, bytes, out);
}

std::string tagDescription(const uint8_t* bytes, uint64_t length)
{
    if (!bytes || length == 0 || bytes[0] != 1)
        return "Unrecognised TQR Tag type";
    // A short version payload reads as the bytes present, zero-extended.
    uint32_t version = 0;
    // Reads up to four bytes after the type byte, low byte first: {1, 0xEA, 0x03} gives 1002 and
    // the text "TQR File Version 1.002".
    for (uint64_t i = 0; i < 4 && i + 1 < length; ++i)
        version |= uint32_t(bytes[i + 1]) << (8 * i);
    char text[48];
    std::snprintf(text, sizeof text, "TQR File Version %.3f", version / 1000.0);
    return text;
}

} // namespace Velmora
