#pragma once
// Byte buffers: the plain record, a read-only view and the owning buffer.
#include <cstddef>
#include <cstdint>

namespace Velmora {

// The plain buffer record that codecs, readers and builders take. It owns its
// storage unless it was made by velmBufWrap.
struct VelmBuf_s {
    size_t length;
    size_t capacity;
    uint32_t timestamp;
    uint8_t* data;
};

// Read-only view of bytes held elsewhere (a file buffer, an element, a
// buffer): what the decoders and field accessors take, since they only read.
// Every VelmBuf_s converts to one.
struct VelmBufView {
    size_t length = 0;
    uint32_t timestamp = 0;
    const uint8_t* data = nullptr;

    constexpr VelmBufView() = default;
    constexpr VelmBufView(const uint8_t* bytes, size_t n, uint32_t time = 0)
        : length(n), timestamp(time), data(bytes)
    {
    }
    constexpr VelmBufView(const VelmBuf_s& buf) : length(buf.length), timestamp(buf.timestamp), data(buf.data) {}
};

// Owning byte buffer: one KTF message unframed, a sentence or any payload.
class VelmBuf {
public:
    VelmBuf();
    explicit VelmBuf(size_t capacity);
    VelmBuf(const uint8_t* bytes, size_t length, size_t capacity);
    VelmBuf(const VelmBuf& other);
    VelmBuf(VelmBuf&& other) noexcept;
    VelmBuf& operator=(const VelmBuf& other);
    VelmBuf& operator=(VelmBuf&& other) noexcept;
    virtual ~VelmBuf();

    void assign(const VelmBuf& other);
    void assign(const VelmBuf_s& other);
    void clear();
    int push(uint8_t byte);
    int append(const uint8_t* bytes, size_t n);

    uint32_t timestamp() const { return rec.timestamp; }
    void setTimestamp(uint32_t t) { rec.timestamp = t; }
    uint8_t* data() { return rec.data; }
    const uint8_t* data() const { return rec.data; }
    size_t length() const { return rec.length; }
    size_t capacity() const { return rec.capacity; }
    bool empty() const { return rec.length == 0; }

    VelmBuf_s* record() { return &rec; }
    const VelmBuf_s* record() const { return &rec; }
    VelmBufView view() const { return rec; }

private:
    VelmBuf_s rec;
};

// Storage allocator behind every buffer (realloc semantics). Tests swap it to
// reach the allocation-failure paths; null restores the C library's.
using VelmBufRealloc = void* (*)(void* block, size_t size);
void setVelmBufRealloc(VelmBufRealloc fn);

void velmBufInit(VelmBuf_s* buf, size_t capacity);
void velmBufInitFilled(VelmBuf_s* buf, uint8_t value, size_t n);
void velmBufWrap(VelmBuf_s* buf, uint8_t* bytes, size_t n);
int velmBufFree(VelmBuf_s* buf);
int velmBufReset(VelmBuf_s* buf);
int velmBufPush(VelmBuf_s* buf, uint8_t byte);
int velmBufAppendDecimal(VelmBuf_s* buf, uint32_t value, int width, int* written);
int velmBufPutAt(VelmBuf_s* buf, int32_t* cursor, uint8_t byte);

} // namespace Velmora
