#pragma once
// Helpers shared by the document tests: a logger that keeps its entries and a
// scratch folder that removes itself.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "protocol/Logger.h"

namespace DocTest {

struct LogEntry {
    int code;
    std::string text;
};

class RecordingLogger : public Velmora::NullLogger {
public:
    void log(int code, const char* format, ...) override
    {
        va_list args;
        va_start(args, format);
        entries.push_back({code, formatV(format, args)});
        va_end(args);
    }
    void log(const char* format, ...) override
    {
        va_list args;
        va_start(args, format);
        entries.push_back({0, formatV(format, args)});
        va_end(args);
    }
    bool has(int code, const std::string& text) const
    {
        for (const auto& e : entries)
            if (e.code == code && e.text == text)
                return true;
        return false;
    }
    std::vector<LogEntry> entries;
};

class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-doc-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            dir = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ec);
    }
    std::string file(const std::string& name) const { return (dir / name).string(); }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::string path = file(name);
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f) {
            if (!bytes.empty())
                std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return path;
    }
    std::filesystem::path dir;
};

} // namespace DocTest
