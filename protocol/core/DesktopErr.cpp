/*
 * Builds DesktopErr values and throws them. Every constructor funnels into the four-argument one.
 * throwDesktopErr packs the line and code into the message text.
 */
#include "protocol/core/DesktopErr.h"

#include "platform/Format.h"

namespace Velmora {

DesktopErr::DesktopErr(int code_, const std::string& message_)
    : DesktopErr(code_, message_, std::string(), 0)
{
}

DesktopErr::DesktopErr(int code_, const std::string& message_, const std::string& context_)
    : DesktopErr(code_, message_, context_, 0)
{
}

DesktopErr::DesktopErr(int code_, const std::string& message_, const std::string& context_, int line_)
    : std::runtime_error(message_), code(code_), message(message_), context(context_), line(line_)
{
    // An empty message member becomes "DesktopErr: " plus the code's description, which
    // errorCodeDescription returns empty; what() keeps the message as it was passed.
    if (message.empty())
        message = "DesktopErr: " + errorCodeDescription(code);
}

DesktopErr::~DesktopErr() = default;

std::string errorCodeDescription(int /*code*/)
{
    return std::string();
}

void throwDesktopErr(const char* context, int line, int code)
{
    throw DesktopErr(code,
                     Velmora::format("Line = {}, Code = {}, Description=\"{}\"", line, code,
                                     errorCodeDescription(code)),
                     context ? context : "");
}

} // namespace Velmora
