#pragma once
// The debugger's output channel.

namespace Platform {

// The debugger's output channel. Here it is standard error, and only when the
// environment variable VELMORA_DEBUG_OUTPUT is set.
void debuggerOutput(const char* text);

// Lets tests see what reaches the debugger; null restores the default.
using DebuggerSink = void (*)(const char* text);
void setDebuggerSink(DebuggerSink sink);

} // namespace Platform
