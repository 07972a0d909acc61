#pragma once
// Text written at the end of a string through a cursor.
//
// The storage is kept longer than the text, so that a write checks the spare
// room once and copies its characters, without the string's own bookkeeping
// (size, terminator, growth) for every piece. The exports write tens of
// millions of small pieces into their lines. The storage holds exactly the
// text again once the writer is finished (or destroyed).
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace Velmora {

// Characters for a TextOut that are never zeroed before they are written,
// as a string's spare room is: a large export's text is written once.
class TextBuffer {
public:
    const char* data() const { return chars_.get(); }
    size_t size() const { return size_; }
    std::string_view view() const { return std::string_view(chars_.get(), size_); }
    // Room for `capacity` characters in all.
    void reserve(size_t capacity)
    {
        if (capacity <= capacity_)
            return;
        std::unique_ptr<char[]> chars = std::make_unique_for_overwrite<char[]>(capacity);
        if (size_ > 0)
            std::memcpy(chars.get(), chars_.get(), size_);
        chars_ = std::move(chars);
        capacity_ = capacity;
    }

private:
    friend class TextOut;
    std::unique_ptr<char[]> chars_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

class TextOut {
public:
    // Writes after what `text` holds. Each growth adds at least `slack`
    // spare bytes (zeroed once by the string), so that small writes seldom
    // grow it.
    explicit TextOut(std::string& text, size_t slack = 64)
        : string_(&text), begin_(text.data()), cursor_(begin_ + text.size()), limit_(cursor_), slack_(slack)
    {
    }
    // Writes after what `text` holds; its room grows by half its size at least.
    explicit TextOut(TextBuffer& text)
        : buffer_(&text), begin_(text.chars_.get()), cursor_(begin_ + text.size_), limit_(begin_ + text.capacity_),
          slack_(4096)
    {
    }
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;
    ~TextOut() { finish(); }

    // Cuts the storage to the text written, and leaves it: the writer is
    // done with it.
    void finish()
    {
        if (string_ != nullptr)
            string_->resize(size());
        if (buffer_ != nullptr)
            buffer_->size_ = size();
        string_ = nullptr;
        buffer_ = nullptr;
    }

    // Room for n characters at the returned place; advance() past those used.
    char* room(size_t n)
    {
        if (static_cast<size_t>(limit_ - cursor_) < n)
            grow(n);
        return cursor_;
    }
    // The text now ends at `end`, inside the room last asked for.
    void advance(char* end) { cursor_ = end; }

    void put(char c)
    {
        room(1);
        *cursor_++ = c;
    }
    void put(std::string_view text)
    {
        room(text.size());
        // An empty view may have no data to copy from.
        if (!text.empty())
            std::memcpy(cursor_, text.data(), text.size());
        cursor_ += text.size();
    }
    void put(const char* text) { put(std::string_view(text)); }
    void put(const std::string& text) { put(std::string_view(text)); }
    void put(size_t count, char c)
    {
        room(count);
        std::memset(cursor_, c, count);
        cursor_ += count;
    }

    // Characters of the text, those before the writer's included.
    size_t size() const { return static_cast<size_t>(cursor_ - begin_); }
    // The text from `start` on.
    std::string_view since(size_t start) const { return std::string_view(begin_ + start, size() - start); }
    // Drops the text from `length` on (length <= size()).
    void cut(size_t length) { cursor_ = begin_ + length; }

private:
    [[gnu::noinline]] void grow(size_t n)
    {
        const size_t used = size();
        const size_t more = n > slack_ ? n : slack_;
        if (string_ != nullptr) {
            string_->resize(used + more);
            begin_ = string_->data();
            limit_ = begin_ + string_->size();
        } else {
            const size_t half = used / 2;
            buffer_->size_ = used;
            buffer_->reserve(used + (more > half ? more : half));
            begin_ = buffer_->chars_.get();
            limit_ = begin_ + buffer_->capacity_;
        }
        cursor_ = begin_ + used;
    }

    std::string* string_ = nullptr;
    TextBuffer* buffer_ = nullptr;
    char* begin_;
    char* cursor_;
    char* limit_;
    size_t slack_;
};

} // namespace Velmora
