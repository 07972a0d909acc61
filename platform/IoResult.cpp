#include "platform/IoResult.h"

#include <cerrno>
#include <cstring>

namespace Platform {

IoResult ioResultOf(ssize_t r, int error, bool zeroMeansClosed, std::initializer_list<int> gone)
{
    if (r > 0 || (r == 0 && !zeroMeansClosed))
        return {static_cast<size_t>(r), IoStatus::Ok, 0};
    if (r == 0)
        return {0, IoStatus::Closed, 0};
    if (error == EAGAIN || error == EWOULDBLOCK)
        return {0, IoStatus::WouldBlock, 0};
    for (int e : gone)
        if (e == error)
            return {0, IoStatus::Closed, error};
    return {0, IoStatus::Failed, error};
}

std::string errorText(int error)
{
    char buffer[256];
    // The GNU form returns its text, which need not be the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

} // namespace Platform
