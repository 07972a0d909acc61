// Splitter throughput on inputs that would cost quadratic time if a test
// re-read the rest of a line (or a sentence) from every position: the time per
// byte must stay flat as the input grows.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/Bench.h"
#include "document/RawSplitter.h"
#include "protocol/ktf/KtfFrame.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes repeatTo(const std::string& unit, size_t size)
{
    Bytes out;
    out.reserve(size);
    while (out.size() < size)
        out.push_back(static_cast<uint8_t>(unit[out.size() % unit.size()]));
    return out;
}

Bytes repeatTo(const Bytes& unit, size_t size)
{
    Bytes out;
    out.reserve(size);
    while (out.size() < size)
        out.push_back(unit[out.size() % unit.size()]);
    return out;
}

// Logged traffic of every kind, repeated.
Bytes mixedTraffic(size_t size)
{
    Bytes unit;
    const Bytes message = {0x93, 0x0D, 0x06, 0x00, 0xF8, 0x01, 0xFF, 0x23, 0x10, 0x27, 0x00, 0x00, 0x02, 0xAA, 0xBB};
    Velmora::appendKtfFrame(unit, message);
    const std::string text = "$GPGLL,4916.45,N,12311.12,W*71\r\n"
                             "12:34:56.789 R 09F80123 01 02 03 04 05 06 07 08\r\n"
                             "Tx 123 09 F8 01 01 11 22 33 44 55 66 77 88\r\n"
                             "some text between\r\n";
    unit.insert(unit.end(), text.begin(), text.end());
    return repeatTo(unit, size);
}

struct Input {
    const char* name;
    Bytes (*make)(size_t);
};

const Input kInputs[] = {
    {"one long line", [](size_t n) { return repeatTo(std::string("Tx 12 R 3$x 45 abc 6:7 "), n); }},
    {"digits", [](size_t n) { return repeatTo(std::string("7"), n); }},
    {"digits and blanks", [](size_t n) { return repeatTo(std::string("1 "), n); }},
    {"'$' without CR", [](size_t n) { return repeatTo(std::string("$"), n); }},
    {"\"Tx \" and digits", [](size_t n) {
         Bytes b = repeatTo(std::string("9"), n);
         b[0] = 'T', b[1] = 'x', b[2] = ' ';
         return b;
     }},
    {"mixed traffic", mixedTraffic},
    // Every sixth byte starts a frame that runs to the longest length before it
    // fails: the bounded worst case of the frame test.
    {"nested frame starts", [](size_t n) { return repeatTo(Bytes{0x10, 0x10, 0x02, 0xD0, 0xF9, 0x06}, n); }},
};

double secondsFor(const Bytes& input, size_t& items)
{
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        items = 0;
        Velmora::forEachRawStreamItem(input, [&](Velmora::RawStreamItem&&) { ++items; });
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

int runSplitterBench(const std::vector<std::string>&)
{
    const size_t mib = 1u << 20;
    const size_t sizes[] = {1 * mib, 4 * mib, 16 * mib};
    std::printf("%-22s %8s %10s %10s %10s\n", "input", "MiB", "ms", "ns/byte", "items");
    for (const Input& in : kInputs) {
        double firstNsPerByte = 0;
        for (size_t size : sizes) {
            const Bytes bytes = in.make(size);
            size_t items = 0;
            const double s = secondsFor(bytes, items);
            const double nsPerByte = s * 1e9 / static_cast<double>(size);
            if (size == sizes[0])
                firstNsPerByte = nsPerByte;
            std::printf("%-22s %8zu %10.1f %10.2f %10zu", in.name, size / mib, s * 1e3, nsPerByte, items);
            if (size != sizes[0])
                std::printf("   x%.2f per byte vs 1 MiB", nsPerByte / firstNsPerByte);
            std::printf("\n");
        }
    }
    return 0;
}

const Velmora::Bench::Register kRegister("splitter", "raw traffic splitter: time per byte as inputs grow",
                                         runSplitterBench);

} // namespace
