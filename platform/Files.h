#pragma once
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
    bool failed() const { return readError; }

    void close();

private:
    int fd = -1;
    bool readError = false;
};

// Size of an open file: seeks to the end, takes the position and seeks back to
// the start. A size that cannot be measured is returned as UINT64_MAX.
uint64_t fileSize(InputFile& file);

// True when path names an existing regular file.
bool isRegularFile(const char* path);

struct PathParts {
    std::string directory;
    std::string fileName;
};

// Splits a path at its last '\\' or '/'. The first two characters are not split
// at when they are a backslash, so a drive prefix such as "C:" or the start of
// "\\server" stays whole; a forward slash there is a plain separator.
PathParts splitPath(const std::string& path);

} // namespace Platform
