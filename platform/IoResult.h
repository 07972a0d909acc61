#pragma once
// The outcome of one transfer on a non-blocking link.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <sys/types.h>

namespace Platform {

// Outcome of one transfer on a non-blocking link.
enum class IoStatus {
    Ok,         // bytes moved (possibly fewer than asked)
    WouldBlock, // nothing can move now
    Closed,     // the peer or the device ended the link
    Failed,     // any other error; see error
};

struct IoResult {
    size_t bytes = 0;
    IoStatus status = IoStatus::Ok;
    int error = 0; // errno of a failure
};

// The outcome of a read, recv or send that returned r, error being its
// errno when r < 0 (EINTR is the caller's to retry). A return of 0 is the
// other end's close when zeroMeansClosed; the errors listed as gone mean the
// other end went away.
IoResult ioResultOf(ssize_t r, int error, bool zeroMeansClosed, std::initializer_list<int> gone);

// The text of an errno value.
std::string errorText(int error);

} // namespace Platform
