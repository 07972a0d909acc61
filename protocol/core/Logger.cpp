/*
 * Turns a printf-style format and its arguments into a std::string.
 */
#include "protocol/core/Logger.h"

#include <cstdio>
#include <vector>

namespace Velmora {

std::string ILogger::formatV(const char* format, va_list args)
{
    if (format == nullptr)
        return std::string();
    va_list copy;
    // vsnprintf consumes a va_list, so the first pass works on a copy and args stays usable for
    // the second.
    va_copy(copy, args);
    char small[256];
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0)
        return std::string();
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    // n counts characters without the terminator, so one extra byte is needed.
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, args);
    return std::string(big.data(), static_cast<size_t>(n));
}

} // namespace Velmora
