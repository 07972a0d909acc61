#include "platform/OutputFile.h"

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
                ::close(fd);
                std::remove(tempPath_.c_str());
                tempPath_.clear();
            }
        }
    }
    failed_ = file_ == nullptr;
    return file_ != nullptr;
}

void OutputFile::write(const void* bytes, size_t n)
{
    if (file_ == nullptr) {
        failed_ = true;
        return;
    }
    if (n > 0 && std::fwrite(bytes, 1, n, file_) != n)
        failed_ = true;
}

void OutputFile::line(std::string_view text)
{
    write(text);
    write("\r\n", 2);
}

bool OutputFile::commit()
{
    if (file_ == nullptr)
        return false;
    if (std::fflush(file_) != 0)
        failed_ = true;
    if (std::fclose(file_) != 0)
        failed_ = true;
    file_ = nullptr;
    if (mode_ == Mode::Atomic) {
        if (!failed_ && std::rename(tempPath_.c_str(), path_.c_str()) != 0)
            failed_ = true;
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
