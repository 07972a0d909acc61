#pragma once
// Writing files that report every failure, optionally replacing the target only when complete.
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace Platform {

// A binary output file that remembers whether every byte reached the disk.
// In Atomic mode the bytes go to a temporary file in the same folder that
// replaces the target only on commit, so a failed or abandoned write leaves
// no partial file and an earlier file of that name untouched.
//
// A replaced file stays the user's: it keeps its permission bits, and a name
// that is a symbolic link (or a chain of them) is written through to the
// file it leads to, the temporary file made beside that file, so the link
// stays a link. A new file gets the mode a plain create gives it.
class OutputFile {
public:
    enum class Mode { Direct, Atomic };

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    bool open(const std::string& path, Mode mode = Mode::Direct);
    bool isOpen() const { return file_ != nullptr; }
    const std::string& path() const { return path_; }

    void write(const void* bytes, size_t n);
    void write(std::string_view text) { write(text.data(), text.size()); }
    // Writes the text followed by CR LF.
    void line(std::string_view text);

    // Hands the buffered bytes to the system; false when they could not all
    // be written. Lets an export that writes several files learn that one of
    // them failed before it moves any of them into place.
    bool flush();
    // Flushes and closes; in Atomic mode moves the file into place.
    // False when anything failed since open.
    bool commit();
    // Closes without keeping an Atomic file.
    void discard();

    bool failed() const { return failed_; }
    // The errno of the first failure since open (0 when none, or when the
    // failure gave none), so that the user can be told the system's reason.
    int error() const { return error_; }

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    // The file that is replaced: path_ with its symbolic links followed.
    std::string targetPath_;
    std::string tempPath_;
    Mode mode_ = Mode::Direct;
    bool failed_ = false;
    int error_ = 0;

    void fail(int errorNumber);
};

} // namespace Platform
