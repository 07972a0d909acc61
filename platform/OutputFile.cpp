#include "platform/OutputFile.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Platform {

OutputFile::~OutputFile()
{
    if (mode_ == Mode::Atomic)
        discard();
    else if (file_ != nullptr)
        commit();
}

bool OutputFile::open(const std::string& path, Mode mode)
{
    discard();
    path_ = path;
    mode_ = mode;
    failed_ = false;
    error_ = 0;
    errno = 0;
    if (mode == Mode::Direct) {
        file_ = std::fopen(path.c_str(), "wb");
    } else {
        std::vector<char> name(path.begin(), path.end());
        const std::string suffix = ".partial-XXXXXX";
        name.insert(name.end(), suffix.begin(), suffix.end());
        name.push_back('\0');
        const int fd = ::mkstemp(name.data());
        if (fd >= 0) {
            // mkstemp makes the file private; give it the mode a plain
            // create would, so the finished file is readable as usual.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            ::fchmod(fd, 0666 & ~mask);
            tempPath_ = name.data();
            file_ = ::fdopen(fd, "wb");
            if (file_ == nullptr) {
                const int saved = errno;
                ::close(fd);
                std::remove(tempPath_.c_str());
                tempPath_.clear();
                errno = saved;
            }
        }
    }
    if (file_ == nullptr)
        fail(errno);
    return file_ != nullptr;
}

void OutputFile::fail(int errorNumber)
{
    if (!failed_)
        error_ = errorNumber;
    failed_ = true;
}

void OutputFile::write(const void* bytes, size_t n)
{
    if (file_ == nullptr) {
        fail(0);
        return;
    }
    errno = 0;
    if (n > 0 && std::fwrite(bytes, 1, n, file_) != n)
        fail(errno);
}

void OutputFile::line(std::string_view text)
{
    write(text);
    write("\r\n", 2);
}

bool OutputFile::flush()
{
    if (file_ == nullptr)
        return false;
    errno = 0;
    if (std::fflush(file_) != 0)
        fail(errno);
    return !failed_;
}

bool OutputFile::commit()
{
    if (file_ == nullptr)
        return false;
    flush();
    errno = 0;
    if (std::fclose(file_) != 0)
        fail(errno);
    file_ = nullptr;
    if (mode_ == Mode::Atomic) {
        errno = 0;
        if (!failed_ && std::rename(tempPath_.c_str(), path_.c_str()) != 0)
            fail(errno);
        if (failed_)
            std::remove(tempPath_.c_str());
        tempPath_.clear();
    }
    return !failed_;
}

void OutputFile::discard()
{
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!tempPath_.empty()) {
        std::remove(tempPath_.c_str());
        tempPath_.clear();
    }
}

} // namespace Platform
