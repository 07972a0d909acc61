#pragma once
// Benchmarks are registered by name and run by the bench program:
//   velmora_bench            lists them
//   velmora_bench <name>...  runs the named ones ("all" runs every one)
#include <functional>
#include <string>
#include <vector>

namespace Velmora::Bench {

struct Benchmark {
    std::string name;
    std::string description;
    std::function<int()> run;  // returns the program's exit status
};

std::vector<Benchmark>& registry();

struct Register {
    Register(std::string name, std::string description, std::function<int()> run)
    {
        registry().push_back({std::move(name), std::move(description), std::move(run)});
    }
};

} // namespace Velmora::Bench
