#pragma once
// The logging interfaces.
#include <cstdarg>
#include <memory>
#include <ostream>
#include <string>

namespace Velmora {

class ILoggerBasic {
public:
    virtual ~ILoggerBasic() = default;
    // printf-style entry with a code.
    virtual void log(int code, const char* format, ...) = 0;
};

class ILogger : public ILoggerBasic {
public:
    using ILoggerBasic::log;
    // printf-style entry with code 0.
    virtual void log(const char* format, ...) = 0;
    // An empty time stands for the current local time.
    virtual void logEntry(int code, std::string text, std::string time) = 0;
    virtual void logText(std::string text) = 0;
    virtual void logBlank() = 0;
    virtual void clear() = 0;
    virtual void writeTo(std::ostream& out, bool withHeader) = 0;
    virtual void exportToFile(const std::string& path, bool withHeader) = 0;
    virtual int reportResult(bool passed) = 0;

protected:
    // Formats a printf-style entry for implementations.
    static std::string formatV(const char* format, va_list args);
};

class NullLogger : public ILogger {
public:
    void log(int, const char*, ...) override {}
    void log(const char*, ...) override {}
    void logEntry(int, std::string, std::string) override {}
    void logText(std::string) override {}
    void logBlank() override {}
    void clear() override {}
    void writeTo(std::ostream&, bool) override {}
    void exportToFile(const std::string&, bool) override {}
    int reportResult(bool) override { return 0; }
};

using LoggerPtr = std::shared_ptr<ILogger>;

} // namespace Velmora
