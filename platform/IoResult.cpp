#include "platform/IoResult.h"

#include <cstring>

namespace Platform {

std::string errorText(int error)
{
    char buffer[256];
    // The GNU form returns its text, which need not be the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

} // namespace Platform
