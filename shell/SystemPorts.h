#pragma once
// The ports that need no desktop toolkit: the clock, the process's own
// figures and the program's version information.
#include "shell/Ports.h"

#include <array>

namespace Velmora::Shell {

class SystemClock : public IClock {
public:
    std::uint64_t steadyMillis() override;
    std::tm localTime() override;
};

// Reads /proc/self: resident set for the working set, its high-water mark
// for the peak, private data for the page-file figures; the kernel keeps no
// pool quotas, so those are 0.
class ProcProcessInfo : public IProcessInfo {
public:
    std::uint32_t processId() override;
    bool memoryCounters(MemoryCounters& out) override;
};

// Answers for the running program alone, from figures built into it: one
// translation (US English, Windows-1252) with the given strings.
class ProgramVersionSource : public IVersionSource {
public:
    // version: major, minor, patch, build.
    ProgramVersionSource(std::string programPath, std::array<std::uint16_t, 4> version,
                         std::map<std::string, std::string> strings);

    bool read(const std::string& path, VersionResource& out) override;
    std::uint16_t userLanguage() override { return 0x0409; }
    std::string programPath() override { return path; }

private:
    std::string path;
    VersionResource resource;
};

} // namespace Velmora::Shell
