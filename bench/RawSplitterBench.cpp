// Splitter throughput on inputs that would cost quadratic time if a test
// re-read the rest of a line (or a sentence) from every position: the time per
// byte must stay flat as the input grows.
//
// The split is timed the way the log loader runs it (views of the items handed
// to a sink with the raw bytes' class a kilobyte at a time), with the input in
// the caches as the bench made it ("ns/byte") and with the caches emptied
// first ("cold"), as a loaded file mostly comes; "items" times splitRawStream's
// owning items, which copy every rebuilt message into a vector of its own.
// A 1 MiB input stays in the caches and a 16 MiB one does not: a plain read of
// the input is timed beside the split, and the per-byte growth of the cold
// split is what shows whether the work grows faster than the input.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bench/Bench.h"
#include "document/RawSplitter.h"
#include "protocol/ktf/KtfFrame.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The unit over and over, cut at size; copied in doubling steps.
Bytes repeatTo(const Bytes& unit, size_t size)
{
    Bytes out(size);
    const size_t first = std::min(unit.size(), size);
    std::memcpy(out.data(), unit.data(), first);
    for (size_t have = first; have < size;) {
        const size_t more = std::min(have - have % unit.size(), size - have);
        std::memcpy(out.data() + have, out.data(), more);
        have += more;
    }
    return out;
}

Bytes repeatTo(const std::string& unit, size_t size)
{
    return repeatTo(Bytes(unit.begin(), unit.end()), size);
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

// What the log loader takes from a split: views of the items, the raw bytes'
// class a kilobyte at a time (the split finds them as it goes).
struct ViewCounter final : Velmora::RawViewSink {
    void frame(size_t, size_t, std::span<const uint8_t>, bool) override { ++items; }
    void sentence(size_t, size_t, bool) override { ++items; }
    void timedMessage(size_t, size_t, const uint8_t*, size_t, uint32_t, bool) override { ++items; }
    void rawSpan(size_t, size_t, std::span<const uint8_t> chunkPrintable) override
    {
        ++items;
        for (uint8_t p : chunkPrintable)
            printable += p;
    }
    size_t items = 0;
    size_t printable = 0;
};

enum class Way { Views, ColdViews, Items, PlainRead };

// Reads more than the last level cache holds, so that none of the input stays there.
void emptyCaches()
{
    static std::vector<uint64_t> sweep(size_t{96} << 17, 1);  // 96 MiB
    uint64_t sum = 0;
    for (size_t i = 0; i < sweep.size(); i += 8)
        sum += sweep[i];
    volatile uint64_t keep = sum;
    (void)keep;
}

// Every byte of the input looked at once, sixteen at a time: what the memory
// gives, against which the split's growth is read.
size_t plainRead(const Bytes& input)
{
    size_t count = 0;
#if defined(__SSE2__)
    __m128i acc = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= input.size(); i += 16)
        acc = _mm_or_si128(acc, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(input.data() + i)),
                                               _mm_set1_epi8('$')));
    count = static_cast<size_t>(_mm_movemask_epi8(acc));
#else
    for (uint8_t b : input)
        count += b == '$';
#endif
    return count;
}

// The best of three rounds, in seconds.
double secondsFor(const Bytes& input, Way way, size_t& items)
{
    double best = 1e9;
    std::vector<uint8_t> scratch;
    for (int round = 0; round < 3; ++round) {
        if (way == Way::ColdViews)
            emptyCaches();
        const auto t0 = std::chrono::steady_clock::now();
        items = 0;
        if (way == Way::Items) {
            Velmora::forEachRawStreamItem(input, [&](Velmora::RawStreamItem&&) { ++items; });
        } else if (way == Way::PlainRead) {
            items = plainRead(input);
        } else {
            ViewCounter sink;
            Velmora::splitRawStreamFrom(input, 0, 0, input.size(), sink, scratch);
            items = sink.items;
        }
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

// With arguments, only the inputs whose name holds one of them run.
bool chosen(const Input& in, const std::vector<std::string>& args)
{
    if (args.empty())
        return true;
    for (const std::string& a : args) {
        if (std::string(in.name).find(a) != std::string::npos)
            return true;
    }
    return false;
}

int runSplitterBench(const std::vector<std::string>& args)
{
    const size_t mib = 1u << 20;
    const size_t sizes[] = {1 * mib, 4 * mib, 16 * mib};
    std::printf("%-20s %4s %8s %8s %8s %8s %8s %8s   %s\n", "input", "MiB", "items", "ms", "ns/byte", "cold",
                "items", "read", "per byte vs 1 MiB: warm, cold, read");
    for (const Input& in : kInputs) {
        if (!chosen(in, args))
            continue;
        double first[3] = {0, 0, 0};
        for (size_t size : sizes) {
            const Bytes bytes = in.make(size);
            const double perByte = 1e9 / static_cast<double>(size);
            size_t items = 0;
            size_t unused = 0;
            const double warm = secondsFor(bytes, Way::Views, items);
            const double cold = secondsFor(bytes, Way::ColdViews, unused) * perByte;
            const double owning = secondsFor(bytes, Way::Items, unused) * perByte;
            const double read = secondsFor(bytes, Way::PlainRead, unused) * perByte;
            const double now[3] = {warm * perByte, cold, read};
            if (size == sizes[0])
                std::copy(now, now + 3, first);
            std::printf("%-20s %4zu %8zu %8.1f %8.2f %8.2f %8.2f %8.2f", in.name, size / mib, items, warm * 1e3,
                        now[0], cold, owning, read);
            if (size != sizes[0])
                std::printf("   x%.2f x%.2f x%.2f", now[0] / first[0], now[1] / first[1], now[2] / first[2]);
            std::printf("\n");
        }
    }
    return 0;
}

const Velmora::Bench::Register kRegister("splitter",
                                         "raw traffic splitter: time per byte as inputs grow [input name part...]",
                                         runSplitterBench);

} // namespace
