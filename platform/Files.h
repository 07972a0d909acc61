#pragma once
// Reading whole files, large page-backed buffers and path names.
#include <atomic>
#include <cstdint>
#include <string>

namespace Platform {

// A file opened read-only for one whole read. Only regular files open: a
// directory, a pipe or a device counts as a file that could not be opened.
class InputFile {
public:
    explicit InputFile(const char* path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool isOpen() const { return fd >= 0; }
    int handle() const { return fd; }

    // Reads up to n bytes from the current position, retrying partial reads;
    // returns the count read. A count below n with failed() clear is the end of the file.
    uint64_t read(uint8_t* out, uint64_t n);
    // Reads up to n bytes at offset without moving the current position; may
    // be called from several threads at once. Returns the count read.
    uint64_t readAt(uint64_t offset, uint8_t* out, uint64_t n);
    bool failed() const { return readError.load(); }

    void close();

private:
    int fd = -1;
    std::atomic<bool> readError {false};
};

// Size of an open file: seeks to the end, takes the position and seeks back to
// the start. A size that cannot be measured is returned as UINT64_MAX.
uint64_t fileSize(InputFile& file);

// True when path names an existing regular file.
bool isRegularFile(const char* path);

// True when something (file, folder, device) exists at path; an unreadable
// path counts as absent rather than throwing.
bool pathExists(const std::string& path);

// Large zero-initialised memory straight from the system, for whole files and
// other big arrays: pages are given only as they are first touched, and all
// of it goes back at once. Below kHeapBelow bytes it comes cleared from the
// heap instead. Throws std::bad_alloc when none is left.
class PageBuffer {
public:
    static constexpr size_t kHeapBelow = size_t(64) << 10;

    PageBuffer() = default;
    explicit PageBuffer(size_t bytes);
    ~PageBuffer();
    PageBuffer(PageBuffer&& other) noexcept;
    PageBuffer& operator=(PageBuffer&& other) noexcept;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    uint8_t* data() const { return bytes; }
    size_t size() const { return length; }
    void reset();
    // Gives the whole pages past the first `keep` bytes back to the system;
    // they read as zero if touched again (from the heap, every byte past
    // `keep` is cleared).
    void discardAfter(size_t keep);
    // Has the system set up the pages of [offset, offset + bytes) now, in one
    // call, for memory about to be written through: cheaper than a fault on
    // each page as it is first touched. Their contents stay as they are; a
    // system that cannot do this leaves them to be faulted in as before.
    void prepare(size_t offset, size_t bytes);

private:
    static bool fromHeap(size_t n) { return n < kHeapBelow; }

    uint8_t* bytes = nullptr;
    size_t length = 0;
};

struct PathParts {
    std::string directory;
    std::string fileName;
};

// Splits a path at its last '\\' or '/'. The first two characters are not split
// at when they are a backslash, so a drive prefix such as "C:" or the start of
// "\\server" stays whole; a forward slash there is a plain separator.
PathParts splitPath(const std::string& path);

} // namespace Platform
