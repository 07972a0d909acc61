#pragma once
// A logger for tests: keeps every entry with its code, in order.
#include <mutex>
#include <string>
#include <vector>

#include "protocol/core/Logger.h"

namespace Velmora::Test {

struct LogEntry {
    int code;
    std::string text;
    bool operator==(const LogEntry&) const = default;
};

class RecordingLogger : public ILogger {
public:
    void log(int code, const char* format, ...) override;
    void log(const char* format, ...) override;
    void logEntry(int code, std::string text, std::string time) override;
    void logText(std::string text) override;
    void logBlank() override;
    void clear() override;
    void writeTo(std::ostream& out, bool withHeader) override;
    void exportToFile(const std::string& path, bool withHeader) override;
    int reportResult(bool passed) override;

    std::vector<LogEntry> entries() const;
    std::vector<std::string> texts() const;
    // Entries whose text starts with the prefix.
    std::vector<LogEntry> withPrefix(const std::string& prefix) const;
    // True when some entry has exactly this code and text.
    bool has(int code, const std::string& text) const;
    // Whether any entry's text contains the part.
    bool contains(const std::string& part) const;

private:
    void add(int code, std::string text);

    mutable std::mutex lock;
    std::vector<LogEntry> rows;
};

} // namespace Velmora::Test
