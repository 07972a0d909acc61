/*
 * Keeps every log call as a code and text row in a mutex-guarded vector, in arrival order. Each
 * logging entry point funnels into add. Plain text, blanks and formatted messages get code 0
 * unless a code is given. Queries copy the rows through entries() under the lock and then search
 * the copy, so logging from other threads can go on meanwhile.
 */
#include "tests/support/RecordingLogger.h"

#include <cstdarg>
#include <fstream>

namespace Velmora::Test {

void RecordingLogger::log(int code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The formatted text is built before va_end, while args is still valid.
    std::string text = formatV(format, args);
    va_end(args);
    add(code, std::move(text));
}

void RecordingLogger::log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = formatV(format, args);
    va_end(args);
    add(0, std::move(text));
}

// The time argument is dropped; only the code and text are kept.
void RecordingLogger::logEntry(int code, std::string text, std::string)
{
    add(code, std::move(text));
}

void RecordingLogger::logText(std::string text)
{
    add(0, std::move(text));
}

void RecordingLogger::logBlank()
{
    // A blank line is stored as an empty text with code 0.
    add(0, std::string());
}

void RecordingLogger::clear()
{
    std::lock_guard<std::mutex> guard(lock);
    rows.clear();
}

void RecordingLogger::writeTo(std::ostream& out, bool)
{
    // Writes one tab-separated code and text per line; withHeader has no effect.
    for (const LogEntry& e : entries())
        out << e.code << '\t' << e.text << '\n';
}

void RecordingLogger::exportToFile(const std::string& path, bool withHeader)
{
    // Binary mode keeps '\n' from being translated on platforms that would.
    std::ofstream out(path, std::ios::binary);
    writeTo(out, withHeader);
}

int RecordingLogger::reportResult(bool passed)
{
    return passed ? 0 : -1;
}

std::vector<LogEntry> RecordingLogger::entries() const
{
    std::lock_guard<std::mutex> guard(lock);
    // Returns a copy, so callers iterate without holding the lock.
    return rows;
}

std::vector<std::string> RecordingLogger::texts() const
{
    std::vector<std::string> out;
    for (const LogEntry& e : entries())
        out.push_back(e.text);
    return out;
}

std::vector<LogEntry> RecordingLogger::withPrefix(const std::string& prefix) const
{
    std::vector<LogEntry> out;
    for (const LogEntry& e : entries())
        if (e.text.compare(0, prefix.size(), prefix) == 0)
            out.push_back(e);
    return out;
}

bool RecordingLogger::has(int code, const std::string& text) const
{
    for (const LogEntry& e : entries())
        if (e.code == code && e.text == text)
            return true;
    return false;
}

bool RecordingLogger::contains(const std::string& part) const
{
    for (const LogEntry& e : entries())
        if (e.text.find(part) != std::string::npos)
            return true;
    return false;
}

void RecordingLogger::add(int code, std::string text)
{
    std::lock_guard<std::mutex> guard(lock);
    rows.push_back(LogEntry{code, std::move(text)});
}

} // namespace Velmora::Test
