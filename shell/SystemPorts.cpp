/*
 * Supplies the platform versions of the clock, process-information and version-source ports.
 * Memory figures come from /proc/self/status and getrusage. The version source builds one fixed
 * resource in memory at construction and answers only for the program's own path.
 */
#include "shell/SystemPorts.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

namespace Velmora::Shell {

std::uint64_t SystemClock::steadyMillis()
{
    using namespace std::chrono;
    // The steady clock's epoch is unspecified, so only differences between two readings mean
    // anything.
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::tm SystemClock::localTime()
{
    std::time_t now = std::time(nullptr);
    std::tm out {};
    // localtime_r fills the caller's struct instead of a shared static one, so other threads'
    // calls do not overwrite it.
    localtime_r(&now, &out);
    return out;
}

std::uint32_t ProcProcessInfo::processId() { return static_cast<std::uint32_t>(getpid()); }

bool ProcProcessInfo::memoryCounters(MemoryCounters& out)
{
    std::ifstream status("/proc/self/status");
    if (!status)
        return false;
    MemoryCounters c;
    bool sawResident = false;
    std::string line;
    while (std::getline(status, line)) {
        unsigned long long kb = 0;
        // Values are in kB, so "VmRSS: 2048 kB" gives 2097152 bytes; lines matching none of the
        // four prefixes are skipped.
        if (std::sscanf(line.c_str(), "VmRSS: %llu", &kb) == 1) {
            c.workingSetSize = kb * 1024;
            sawResident = true;
        } else if (std::sscanf(line.c_str(), "VmHWM: %llu", &kb) == 1) {
            c.peakWorkingSetSize = kb * 1024;
        } else if (std::sscanf(line.c_str(), "VmData: %llu", &kb) == 1) {
            c.pagefileUsage = kb * 1024;
        } else if (std::sscanf(line.c_str(), "VmPeak: %llu", &kb) == 1) {
            c.peakPagefileUsage = kb * 1024;
        }
    }
    // Without VmRSS the read counts as failed, and out is left as it was.
    if (!sawResident)
        return false;
    rusage usage {};
    // If getrusage fails, the fault count stays 0 and the call still succeeds.
    if (getrusage(RUSAGE_SELF, &usage) == 0)
        c.pageFaultCount = static_cast<std::uint64_t>(usage.ru_minflt) + static_cast<std::uint64_t>(usage.ru_majflt);
    out = c;
    return true;
}

ProgramVersionSource::ProgramVersionSource(std::string programPath, std::array<std::uint16_t, 4> version,
                                           std::map<std::string, std::string> strings)
    : path(std::move(programPath))
{
    // The fixed part: signature, structure version, file and product versions
    // (most significant half first), then flags, OS, type and date.
    std::vector<std::uint8_t> fixed(52, 0);
    auto put32 = [&fixed](size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            fixed[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // Version {1,2,3,4} gives ms 0x00010002 and ls 0x00030004.
    const std::uint32_t ms = (std::uint32_t(version[0]) << 16) | version[1];
    const std::uint32_t ls = (std::uint32_t(version[2]) << 16) | version[3];
    put32(0, 0xFEEF04BD);
    put32(4, 0x00010000);
    put32(8, ms);
    put32(12, ls);
    put32(16, ms);
    put32(20, ls);
    put32(24, 0x3F);
    put32(32, 0x00040004);
    put32(36, 1);
    resource.fixedInfo = fixed;
    // 1252 is 0x04E4, so this pair matches the "040904E4" part of every string path.
    resource.translations = {{0x0409, 1252}};
    for (auto& [key, value] : strings)
        resource.strings["\\StringFileInfo\\040904E4\\" + key] = value;
}

bool ProgramVersionSource::read(const std::string& file, VersionResource& out)
{
    // Any other file reads as having no version information.
    if (file != path)
        return false;
    out = resource;
    return true;
}

} // namespace Velmora::Shell
