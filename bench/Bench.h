#pragma once
// Benchmarks are registered by name and run by the bench program:
//   velmora_bench            lists them
//   velmora_bench <name> [argument...]...  runs the named ones ("all" runs
//   every one); the words after a name, up to the next name, are its arguments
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

struct Register {
    Register(std::string name, std::string description,
             std::function<int(const std::vector<std::string>&)> run)
    {
        registry().push_back({std::move(name), std::move(description), std::move(run)});
    }
};

} // namespace Velmora::Bench
