#include <cstdio>
#include <cstring>

#include "bench/Bench.h"

namespace Velmora::Bench {

std::vector<Benchmark>& registry()
{
    static std::vector<Benchmark> benchmarks;
    return benchmarks;
}

} // namespace Velmora::Bench

int main(int argc, char** argv)
{
    using Velmora::Bench::registry;
    if (argc < 2) {
        std::printf("usage: %s <benchmark>... | all\n", argv[0]);
        for (const auto& b : registry())
            std::printf("  %-16s %s\n", b.name.c_str(), b.description.c_str());
        return 0;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        bool found = false;
        for (const auto& b : registry()) {
            if (std::strcmp(argv[i], "all") == 0 || b.name == argv[i]) {
                found = true;
                std::printf("== %s\n", b.name.c_str());
                if (const int s = b.run(); s != 0)
                    status = s;
            }
        }
        if (!found) {
            std::fprintf(stderr, "unknown benchmark: %s\n", argv[i]);
            status = 2;
        }
    }
    return status;
}
