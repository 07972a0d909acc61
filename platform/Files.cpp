#include "platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <utility>
#include <unistd.h>

namespace Platform {

InputFile::InputFile(const char* path)
{
    if (!path)
        return;
    // Non-blocking so that opening a FIFO without a writer cannot hang; the
    // file is refused below anyway.
    int f = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (f < 0)
        return;
    struct stat st {};
    if (::fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(f);
        return;
    }
    int flags = ::fcntl(f, F_GETFL);
    if (flags >= 0)
        ::fcntl(f, F_SETFL, flags & ~O_NONBLOCK);
    fd = f;
}

InputFile::~InputFile()
{
    close();
}

void InputFile::close()
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

namespace {

// Calls readSome(out, want, done) until n bytes came, the end of the file or
// an error; partial reads are retried. Returns the count read.
template <class ReadSome>
uint64_t readFully(uint8_t* out, uint64_t n, std::atomic<bool>& error, ReadSome readSome)
{
    // One read call moves at most about 2 GB on Linux; keep each well below.
    constexpr uint64_t kMaxChunk = uint64_t(1) << 30;
    uint64_t done = 0;
    while (done < n) {
        uint64_t want = n - done < kMaxChunk ? n - done : kMaxChunk;
        ssize_t got = readSome(out + done, static_cast<size_t>(want), done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = true;
            break;
        }
        if (got == 0)
            break;
        done += static_cast<uint64_t>(got);
    }
    return done;
}

} // namespace

uint64_t InputFile::read(uint8_t* out, uint64_t n)
{
    if (fd < 0) {
        readError = true;
        return 0;
    }
    return readFully(out, n, readError,
                     [this](uint8_t* to, size_t want, uint64_t) { return ::read(fd, to, want); });
}

uint64_t InputFile::readAt(uint64_t offset, uint8_t* out, uint64_t n)
{
    if (fd < 0) {
        readError = true;
        return 0;
    }
    return readFully(out, n, readError, [this, offset](uint8_t* to, size_t want, uint64_t done) {
        return ::pread(fd, to, want, static_cast<off_t>(offset + done));
    });
}

PageBuffer::PageBuffer(size_t n)
{
    if (n == 0)
        return;
    if (fromHeap(n)) {
        // A few pages: a mapping of their own costs two system calls and a
        // fault per page touched, more than clearing them.
        bytes = static_cast<uint8_t*>(std::calloc(n, 1));
        if (bytes == nullptr)
            throw std::bad_alloc();
        length = n;
        return;
    }
    // Plain pages, no huge-page advice: on virtual machines that hand free
    // memory back to their host, a huge page comes from memory the host must
    // supply again, and a first load of a large log took several times as
    // long with the advice as without it.
    void* m = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        throw std::bad_alloc();
    bytes = static_cast<uint8_t*>(m);
    length = n;
}

PageBuffer::~PageBuffer()
{
    reset();
}

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : bytes(std::exchange(other.bytes, nullptr)), length(std::exchange(other.length, 0))
{
}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept
{
    if (this != &other) {
        reset();
        bytes = std::exchange(other.bytes, nullptr);
        length = std::exchange(other.length, 0);
    }
    return *this;
}

void PageBuffer::reset()
{
    if (bytes && fromHeap(length))
        std::free(bytes);
    else if (bytes)
        ::munmap(bytes, length);
    bytes = nullptr;
    length = 0;
}

void PageBuffer::discardAfter(size_t keep)
{
    if (bytes != nullptr && fromHeap(length)) {
        if (keep < length)
            std::memset(bytes + keep, 0, length - keep);
        return;
    }
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t from = (reinterpret_cast<uintptr_t>(bytes) + keep + page - 1) & ~(page - 1);
    const uintptr_t to = reinterpret_cast<uintptr_t>(bytes) + length;
    if (bytes != nullptr && from < to)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

void PageBuffer::prepare(size_t offset, size_t n)
{
#if defined(MADV_POPULATE_WRITE)
    // A heap buffer is small and shares its pages with other memory.
    if (bytes == nullptr || offset >= length || fromHeap(length))
        return;
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t from = (reinterpret_cast<uintptr_t>(bytes) + offset) & ~(page - 1);
    const uintptr_t to = reinterpret_cast<uintptr_t>(bytes) + offset + std::min(n, length - offset);
    if (from < to)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)offset;
    (void)n;
#endif
}

uint64_t fileSize(InputFile& file)
{
    if (!file.isOpen())
        return UINT64_MAX;
    off_t end = ::lseek(file.handle(), 0, SEEK_END);
    if (end < 0)
        return UINT64_MAX;
    if (::lseek(file.handle(), 0, SEEK_SET) != 0)
        return UINT64_MAX;
    return static_cast<uint64_t>(end);
}

bool isRegularFile(const char* path)
{
    struct stat st {};
    return path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool pathExists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

PathParts splitPath(const std::string& path)
{
    PathParts parts;
    for (size_t i = path.size(); i-- > 0;) {
        char c = path[i];
        bool separator = c == '/' || (c == '\\' && i >= 2);
        if (separator) {
            parts.directory = path.substr(0, i);
            parts.fileName = path.substr(i + 1);
            return parts;
        }
    }
    parts.fileName = path;
    return parts;
}

} // namespace Platform
