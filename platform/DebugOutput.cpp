/*
 * Sends debugger text to a test sink when one is set; otherwise to standard error, if enabled.
 */
#include "platform/DebugOutput.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace Platform {

namespace {
std::atomic<DebuggerSink> g_sink{nullptr};
}

void setDebuggerSink(DebuggerSink sink)
{
    g_sink.store(sink);
}

void debuggerOutput(const char* text)
{
    if (text == nullptr)
        return;
    // A set sink takes all text, whatever the environment says.
    if (DebuggerSink sink = g_sink.load()) {
        sink(text);
        return;
    }
    // Read once; later changes to the variable are ignored.
    static const bool enabled = std::getenv("VELMORA_DEBUG_OUTPUT") != nullptr;
    if (enabled) {
        std::fputs(text, stderr);
        std::fflush(stderr);
    }
}

} // namespace Platform
