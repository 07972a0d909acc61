/*
 * Holds the benchmark registry and the program's entry. With no arguments it prints usage and
 * every registered benchmark; otherwise it reads each name and the arguments after it, then runs
 * the matches.
 */
#include <cstdio>
#include <cstring>

#include "bench/Bench.h"

namespace Velmora::Bench {

std::vector<Benchmark>& registry()
{
    // A function-local static exists before any Register object in another file adds to it during
    // static initialization.
    static std::vector<Benchmark> benchmarks;
    return benchmarks;
}

} // namespace Velmora::Bench

namespace {

bool isName(const char* word)
{
    if (std::strcmp(word, "all") == 0)
        return true;
    for (const auto& b : Velmora::Bench::registry())
        if (b.name == word)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    using Velmora::Bench::registry;
    if (argc < 2) {
        std::printf("usage: %s <benchmark> [argument...]... | all\n", argv[0]);
        for (const auto& b : registry())
            std::printf("  %-16s %s\n", b.name.c_str(), b.description.c_str());
        return 0;
    }
    int status = 0;
    for (int i = 1; i < argc;) {
        // The word after a name's arguments is always taken as a name.
        const char* name = argv[i++];
        std::vector<std::string> args;
        while (i < argc && !isName(argv[i]))
            args.emplace_back(argv[i++]);
        if (!isName(name)) {
            std::fprintf(stderr, "unknown benchmark: %s\n", name);
            // Its collected arguments are dropped, and the remaining names still run.
            status = 2;
            continue;
        }
        for (const auto& b : registry()) {
            if (std::strcmp(name, "all") == 0 || b.name == name) {
                std::printf("== %s\n", b.name.c_str());
                // A later nonzero status replaces an earlier one.
                if (const int s = b.run(args); s != 0)
                    status = s;
            }
        }
    }
    return status;
}
