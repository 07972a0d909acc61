#include "platform/OutputFile.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

// Links followed before a name counts as a loop (the system's own limit).
constexpr int kMaxLinks = 40;

// The file a name stands for: the name itself, or the end of the chain of
// symbolic links it starts, a relative link read from its own folder. The
// end need not exist: writing through a link to a missing file makes it.
// Empty, with errno set, for a chain that does not end.
std::string linkTarget(const std::string& path)
{
    namespace fs = std::filesystem;
    fs::path current = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        std::error_code ec;
        // A name that cannot be looked at is taken as it is; creating the
        // temporary file beside it then fails with the system's reason.
        if (!fs::is_symlink(fs::symlink_status(current, ec)))
            return current.string();
        const fs::path next = fs::read_symlink(current, ec);
        if (ec)
            return current.string();
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    errno = ELOOP;
    return {};
}

// Creates a file of a new name, path + ".partial-" and six letters, as
// mkstemp does, but with the given mode: the system narrows it by the
// creation mask (or a folder's default ACL) as for any new file, so the mask
// need not be read - reading it means setting it, and another thread's file
// made in that moment would get the wrong mode.
int createTemporary(const std::string& path, mode_t mode, std::string& name)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = path + ".partial-";
        for (int i = 0; i < 6; ++i)
            name += kLetters[pick(random)];
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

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
        targetPath_ = path;
        file_ = std::fopen(path.c_str(), "wb");
    } else {
        targetPath_ = linkTarget(path);
        if (!targetPath_.empty()) {
            // A replaced file keeps its permission bits, set from the start so
            // that the new bytes are never open to more users than the old
            // ones. Set-user and set-group bits are not carried over to
            // contents they were not given for.
            struct stat earlier {};
            const bool replacing = ::stat(targetPath_.c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode);
            const mode_t kept = earlier.st_mode & 0777;
            const int fd = createTemporary(targetPath_, replacing ? kept : 0666, tempPath_);
            if (fd < 0) {
                tempPath_.clear(); // the name tried last is not ours
            } else {
                if (!replacing || ::fchmod(fd, kept) == 0)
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
        if (!failed_ && std::rename(tempPath_.c_str(), targetPath_.c_str()) != 0)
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
