#pragma once
// Benchmarks are registered by name and run by the bench program:
//   velmora_bench            lists them
//   velmora_bench <name> [argument...]...  runs the named ones ("all" runs
//   every one); the words after a name, up to the next name, are its arguments
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Velmora::Bench {

struct Benchmark {
    std::string name;
    std::string description;
    std::function<int(const std::vector<std::string>&)> run;  // returns the program's exit status
};

std::vector<Benchmark>& registry();

// A realistic synthetic log of about `size` bytes (LoadBench.cpp).
bool writeMixedLog(const std::string& path, uint64_t size);
// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:").
uint64_t statusKb(const char* field);
// Starts the peak resident size (VmHWM) again from the current size.
void resetPeakRss();
// VELMORA_BENCH_DIR, or /tmp.
std::string benchDir();
// VELMORA_BENCH_MB MiB, or the fallback, in bytes.
uint64_t sizeFromEnv(uint64_t fallbackMb);
// VELMORA_BENCH_RUNS timed runs, 3 at least (and by default).
unsigned runsFromEnv();

struct Register {
    Register(std::string name, std::string description,
             std::function<int(const std::vector<std::string>&)> run)
    {
        registry().push_back({std::move(name), std::move(description), std::move(run)});
    }
    // A benchmark that takes no arguments.
    Register(std::string name, std::string description, std::function<int()> run)
        : Register(std::move(name), std::move(description),
                   [run = std::move(run)](const std::vector<std::string>&) { return run(); })
    {
    }
};

} // namespace Velmora::Bench
