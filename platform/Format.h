#pragma once
// Formatting of texts with {} replacement fields; the compiler has no <format>.
#include <fmt/format.h>

#include <string>
#include <utility>

namespace Velmora {

template <typename... Args>
std::string format(fmt::format_string<Args...> text, Args&&... args)
{
    return fmt::format(text, std::forward<Args>(args)...);
}

// For format strings chosen at run time (tables of column formats and the like).
template <typename... Args>
std::string vformat(std::string_view text, Args&&... args)
{
    return fmt::vformat(text, fmt::make_format_args(args...));
}

} // namespace Velmora
