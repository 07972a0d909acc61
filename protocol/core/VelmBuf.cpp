/*
 * Manages byte storage for the owning VelmBuf class and for bare VelmBuf_s records. Class storage
 * comes from reallocBlock, which uses the hook set by setVelmBufRealloc or else std::realloc.
 * velmBufInit and velmBufInitFilled call std::malloc directly, and all storage is released with
 * std::free. A failed allocation leaves data null and capacity 0 rather than throwing.
 */
#include "protocol/core/VelmBuf.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "protocol/core/DesktopErr.h"

namespace Velmora {

namespace {

// Read on every class allocation; null selects std::realloc.
std::atomic<VelmBufRealloc> g_realloc{nullptr};

uint8_t* reallocBlock(uint8_t* block, size_t size)
{
    VelmBufRealloc fn = g_realloc.load();
    void* p = fn ? fn(block, size) : std::realloc(block, size);
    return static_cast<uint8_t*>(p);
}

uint8_t* allocBlock(size_t size)
{
    // A zero size skips the allocator and yields null, so a buffer asked for no room has neither
    // storage nor capacity.
    return size == 0 ? nullptr : reallocBlock(nullptr, size);
}

void freeBlock(uint8_t* block)
{
    std::free(block);
}

} // namespace

void setVelmBufRealloc(VelmBufRealloc fn)
{
    g_realloc.store(fn);
}

VelmBuf::VelmBuf() : rec{0, 0, 0, nullptr} {}

VelmBuf::VelmBuf(size_t capacity) : rec{0, 0, 0, nullptr}
{
    rec.data = allocBlock(capacity);
    if (rec.data != nullptr)
        rec.capacity = capacity;
}

VelmBuf::VelmBuf(const uint8_t* bytes, size_t length, size_t capacity)
    : rec{0, 0, 0, nullptr}
{
    capacity = std::max(capacity, length);
    rec.data = allocBlock(capacity);
    if (rec.data != nullptr) {
        rec.capacity = capacity;
        if (length > 0 && bytes != nullptr)
            std::memcpy(rec.data, bytes, length);
        rec.length = length;
    }
}

// The copy keeps the timestamp but sizes its block to the source's length, not its capacity. An
// empty source gives a copy with no storage.
VelmBuf::VelmBuf(const VelmBuf& other) : rec{0, 0, other.rec.timestamp, nullptr}
{
    rec.data = allocBlock(other.rec.length);
    if (rec.data != nullptr) {
        std::memcpy(rec.data, other.rec.data, other.rec.length);
        rec.length = rec.capacity = other.rec.length;
    }
}

VelmBuf::VelmBuf(VelmBuf&& other) noexcept : rec(other.rec)
{
    other.rec = VelmBuf_s{0, 0, 0, nullptr};
}

VelmBuf& VelmBuf::operator=(const VelmBuf& other)
{
    if (this != &other)
        assign(other);
    return *this;
}

VelmBuf& VelmBuf::operator=(VelmBuf&& other) noexcept
{
    if (this != &other) {
        freeBlock(rec.data);
        rec = other.rec;
        other.rec = VelmBuf_s{0, 0, 0, nullptr};
    }
    return *this;
}

VelmBuf::~VelmBuf()
{
    freeBlock(rec.data);
    rec = VelmBuf_s{0, 0, 0, nullptr};
}

void VelmBuf::assign(const VelmBuf& other)
{
    if (this != &other)
        assign(other.rec);
}

void VelmBuf::assign(const VelmBuf_s& src)
{
    if (&src == &rec)
        return;
    // Storage is replaced only when too small, and then sized to the larger of the source's length
    // and capacity. With own capacity 8 and a source of length 10 in 64 bytes, 64 bytes are
    // allocated.
    if (rec.capacity < src.length) {
        freeBlock(rec.data);
        rec = VelmBuf_s{0, 0, 0, nullptr};
        const size_t size = std::max(src.length, src.capacity);
        rec.data = allocBlock(size);
        if (rec.data != nullptr)
            rec.capacity = size;
    }
    if (rec.data != nullptr) {
        if (src.length > 0)
            std::memcpy(rec.data, src.data, src.length);
        rec.length = src.length;
    } else {
        rec.capacity = rec.length = 0;
    }
    rec.timestamp = src.timestamp;
}

void VelmBuf::clear()
{
    rec.length = 0;
    rec.timestamp = 0;
}

int VelmBuf::push(uint8_t byte)
{
    if (rec.data == nullptr || rec.length >= rec.capacity)
        return ErrCode::BufferFull;
    rec.data[rec.length++] = byte;
    return 0;
}

int VelmBuf::append(const uint8_t* bytes, size_t n)
{
    if (n == 0)
        return 0;
    if (rec.length + n > rec.capacity) {
        // The block grows to exactly the new length with no spare room, so each append past
        // capacity reallocates. On failure the old block and length are kept.
        uint8_t* grown = reallocBlock(rec.data, rec.length + n);
        if (grown == nullptr)
            return ErrCode::NoStorage;
        rec.data = grown;
        rec.capacity = rec.length + n;
    }
    std::memcpy(rec.data + rec.length, bytes, n);
    rec.length += n;
    return 0;
}

void velmBufInit(VelmBuf_s* buf, size_t capacity)
{
    *buf = VelmBuf_s{0, 0, 0, nullptr};
    if (capacity == 0)
        return;
    // Taken with std::malloc, so the hook set by setVelmBufRealloc plays no part here.
    buf->data = static_cast<uint8_t*>(std::malloc(capacity));
    if (buf->data != nullptr)
        buf->capacity = capacity;
}

void velmBufInitFilled(VelmBuf_s* buf, uint8_t value, size_t n)
{
    *buf = VelmBuf_s{0, 0, 0, nullptr};
    if (n == 0)
        return;
    buf->data = static_cast<uint8_t*>(std::malloc(n));
    if (buf->data != nullptr) {
        std::memset(buf->data, value, n);
        buf->length = buf->capacity = n;
    }
}

void velmBufWrap(VelmBuf_s* buf, uint8_t* bytes, size_t n)
{
    *buf = VelmBuf_s{n, n, 0, bytes};
}

int velmBufFree(VelmBuf_s* buf)
{
    std::free(buf->data);
    *buf = VelmBuf_s{0, 0, 0, nullptr};
    return 0;
}

int velmBufReset(VelmBuf_s* buf)
{
    buf->length = 0;
    buf->timestamp = 0;
    return 0;
}

int velmBufPush(VelmBuf_s* buf, uint8_t byte)
{
    if (buf->capacity == 0 || buf->data == nullptr || buf->length >= buf->capacity)
        return ErrCode::BufferFull;
    buf->data[buf->length++] = byte;
    return 0;
}

int velmBufAppendDecimal(VelmBuf_s* buf, uint32_t value, int width, int* written)
{
    if (buf->capacity == 0 || buf->data == nullptr)
        return ErrCode::BufferFull;
    constexpr int kPositions = 12;
    // A width from 1 to 11 is the number of digits worked out; any other width works out all 12
    // positions.
    const int computed = (width >= 1 && width <= 11) ? width : kPositions;
    char digits[kPositions] = {};
    int highest = 0;
    uint32_t v = value;
    for (int i = 0; i < computed; ++i) {
        digits[i] = static_cast<char>(v % 10);
        if (digits[i] != 0)
            highest = i;
        v /= 10;
    }
    // A width of 0 or less means no leading zeros. For 507 the digits hold 7,0,5 from the lowest
    // up and highest is 2, so "507" is written; a width of 5 gives "00507".
    if (width <= 0)
        width = highest + 1;
    int result = 0;
    int count = 0;
    for (int pos = width - 1; pos >= 0; --pos) {
        // A full buffer stops the writing with the most significant digits already written;
        // written reports how many.
        if (buf->length >= buf->capacity) {
            result = ErrCode::BufferFull;
            break;
        }
        const char d = pos < kPositions ? digits[pos] : 0;
        buf->data[buf->length++] = static_cast<uint8_t>('0' + d);
        ++count;
    }
    if (written != nullptr)
        *written = count;
    // A terminating zero follows the digits when there is room, but is not counted in length.
    if (buf->length < buf->capacity)
        buf->data[buf->length] = 0;
    return result;
}

int velmBufPutAt(VelmBuf_s* buf, int32_t* cursor, uint8_t byte)
{
    if (buf->data == nullptr || buf->capacity == 0)
        return ErrCode::BufferFull;
    // The cursor is read as unsigned, so a negative cursor falls out of range. Only bytes already
    // inside the length can be overwritten.
    const uint32_t at = static_cast<uint32_t>(*cursor);
    if (at >= buf->length)
        return ErrCode::OutOfRange;
    buf->data[at] = byte;
    *cursor = static_cast<int32_t>(at + 1);
    return 0;
}

} // namespace Velmora
