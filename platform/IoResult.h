#pragma once
#include <cstddef>
#include <string>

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

// The text of an errno value.
std::string errorText(int error);

} // namespace Platform
