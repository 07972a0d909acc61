#pragma once
// Makes writes fail part way, as a full disk or a quota would.
#include <csignal>
#include <sys/resource.h>

namespace TestSupport {

// While it lives, no file of this process may grow past the given size: a
// write beyond it fails with EFBIG ("File too large") instead of raising
// SIGXFSZ and ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool active = false;

private:
    rlimit previous {};
    void (*previousHandler)(int) = SIG_DFL;
};

} // namespace TestSupport
