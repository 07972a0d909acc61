// Loading a large log: time and peak memory of TQRDoc::load against warm
// plain reads of the same file in the same run (whole, and as `cat` reads).
//
//   velmora_bench load [FILE]    FILE, or two logs of VELMORA_BENCH_MB MiB each (default
//                                256; capped at the document's size limit): the
//                                synthetic log, mostly tagged frames, and a serial
//                                log, mostly raw traffic
//   velmora_bench load-hostile   hostile logs of VELMORA_BENCH_MB MiB (default 200)
//
// Synthetic logs are written to VELMORA_BENCH_DIR (default /tmp) and removed
// afterwards unless VELMORA_BENCH_KEEP=1. VELMORA_BENCH_RUNS loads are timed
// (default and least 3), each in a child process so that its peak RSS is its
// own; VELMORA_THREADS sets the threads a load uses (default: every usable core).
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/Bench.h"
#include "document/TQRDoc.h"
#include "platform/Files.h"
#include "platform/Threads.h"
#include "protocol/core/DesktopErr.h"

namespace {

using Clock = std::chrono::steady_clock;

// ---- Writing a log ----

class LogOut {
public:
    explicit LogOut(const std::string& path) : file(std::fopen(path.c_str(), "wb")) { buf.reserve(1 << 20); }
    ~LogOut() { close(); }
    bool ok() const { return file != nullptr; }
    uint64_t written() const { return total + buf.size(); }

    void byte(uint8_t b)
    {
        buf.push_back(b);
        if (buf.size() >= (1 << 20))
            flush();
    }
    // Content bytes: 0x1B doubled.
    void content(const uint8_t* p, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            byte(p[i]);
            if (p[i] == 0x1B)
                byte(0x1B);
        }
    }
    void content(const std::string& s) { content(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
    void tag(uint8_t type, const uint8_t* payload, size_t n)
    {
        byte(0x1B);
        byte(0x01);
        byte(type);
        content(payload, n);
        byte(0x1B);
        byte(0x0A);
    }
    void close()
    {
        if (file) {
            flush();
            std::fclose(file);
            file = nullptr;
        }
    }

private:
    void flush()
    {
        std::fwrite(buf.data(), 1, buf.size(), file);
        total += buf.size();
        buf.clear();
    }
    FILE* file;
    std::vector<uint8_t> buf;
    uint64_t total = 0;
};

struct Rng {
    uint64_t s = 0x9E3779B97F4A7C15ull;
    uint32_t next()
    {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(s >> 33);
    }
};

using Bytes = std::vector<uint8_t>;

uint32_t canId(uint32_t pgn, uint8_t source, uint8_t priority)
{
    uint32_t pf = (pgn >> 8) & 0xFF;
    uint32_t ps = pf < 240 ? 255 : (pgn & 0xFF);
    return (uint32_t(priority & 7) << 26) | (((pgn >> 16) & 3) << 24) | (pf << 16) | (ps << 8) | source;
}

Bytes ktf95(uint16_t timeMs, uint32_t pgn, uint8_t source, const uint8_t* data, size_t n)
{
    uint32_t id = canId(pgn, source, 2);
    const uint8_t head[] = {0x95, uint8_t(n + 6), uint8_t(timeMs), uint8_t(timeMs >> 8),
                            uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24)};
    Bytes m(std::begin(head), std::end(head));
    m.resize(sizeof head + n);
    std::memcpy(m.data() + sizeof head, data, n);
    return m;
}

Bytes ktf93(uint32_t pgn, uint8_t source, uint32_t deviceMs, const uint8_t* data, size_t n)
{
    const uint8_t head[] = {0x93, uint8_t(n + 11), 2, uint8_t(pgn), uint8_t(pgn >> 8), uint8_t(pgn >> 16), 255, source,
                            uint8_t(deviceMs), uint8_t(deviceMs >> 8), uint8_t(deviceMs >> 16), uint8_t(deviceMs >> 24),
                            uint8_t(n)};
    Bytes m(std::begin(head), std::end(head));
    m.resize(sizeof head + n);
    std::memcpy(m.data() + sizeof head, data, n);
    return m;
}

// The serial wire form of a message: DLE STX, stuffed message and checksum, DLE ETX.
void framed(LogOut& out, const Bytes& m)
{
    Bytes wire {0x10, 0x02};
    unsigned sum = 0;
    auto put = [&wire](uint8_t b) {
        wire.push_back(b);
        if (b == 0x10)
            wire.push_back(0x10);
    };
    for (uint8_t b : m) {
        put(b);
        sum += b;
    }
    put(uint8_t(0x100 - (sum & 0xFF)));
    wire.push_back(0x10);
    wire.push_back(0x03);
    out.content(wire.data(), wire.size());
}

std::string sentence(Rng& rng, uint32_t ms)
{
    char body[96];
    unsigned s = ms / 1000;
    std::snprintf(body, sizeof body, "GPRMC,%02u%02u%02u.%02u,A,4916.%02u,N,12311.%02u,W,000.%u,054.%u,191194,020.3,E",
                  s / 3600 % 24, s / 60 % 60, s % 60, ms / 10 % 100, rng.next() % 100, rng.next() % 100,
                  rng.next() % 10, rng.next() % 10);
    uint8_t x = 0;
    for (const char* p = body; *p; ++p)
        x ^= uint8_t(*p);
    char line[128];
    std::snprintf(line, sizeof line, "$%s*%02X\r\n", body, x);
    return line;
}

std::string canAscii(uint32_t ms, uint32_t id, const uint8_t* data)
{
    unsigned s = ms / 1000;
    char line[96];
    int n = std::snprintf(line, sizeof line, "%02u:%02u:%02u.%03u R %08X", s / 3600 % 24, s / 60 % 60, s % 60,
                          ms % 1000, id & 0x1FFFFFFF);
    for (int i = 0; i < 8; ++i)
        n += std::snprintf(line + n, sizeof line - size_t(n), " %02X", data[i]);
    std::snprintf(line + n, sizeof line - size_t(n), "\r\n");
    return line;
}

// A realistic log: time tags, direction tags, tagged 0x95 frames, three-frame
// fast packets, raw serial 0x93 frames, NMEA 0183 sentences and CAN ASCII lines.
bool writeMixedLog(const std::string& path, uint64_t size)
{
    LogOut out(path);
    if (!out.ok())
        return false;
    Rng rng;
    uint8_t version[] = {0xEA, 0x03, 0, 0};
    out.tag(1, version, 4);
    uint64_t fileTime = 133485408000000000ull;
    uint32_t ms = 0;
    uint8_t fpSeq = 0;
    // Stops a record short of the size, so that a size at the document limit stays readable.
    for (uint64_t record = 0; out.written() + 256 < size; ++record) {
        ms += 1 + rng.next() % 7;
        if (record % 100 == 0) {
            uint64_t t = fileTime + uint64_t(ms) * 10000;
            uint8_t p[8];
            for (int i = 0; i < 8; ++i)
                p[i] = uint8_t(t >> (8 * i));
            out.tag(3, p, 8);
        }
        if (record % 1000 == 500) {
            uint8_t d = uint8_t((record / 1000) & 1);
            out.tag(5, &d, 1);
        }
        uint8_t data[20];
        for (auto& b : data)
            b = uint8_t(rng.next());
        uint8_t source = uint8_t(rng.next() % 16 + 1);
        unsigned pick = rng.next() % 100;
        if (pick < 50) {
            static const uint32_t pgns[] = {127250, 127251, 127257, 128259, 129025, 130306};
            Bytes m = ktf95(uint16_t(ms), pgns[rng.next() % 6], source, data, 8);
            out.tag(7, m.data(), m.size());
        } else if (pick < 60) {
            uint8_t seq = uint8_t((fpSeq++ & 7) << 5);
            uint8_t f0[8] = {seq, 20, data[0], data[1], data[2], data[3], data[4], data[5]};
            uint8_t f1[8] = {uint8_t(seq | 1), data[6], data[7], data[8], data[9], data[10], data[11], data[12]};
            uint8_t f2[8] = {uint8_t(seq | 2), data[13], data[14], data[15], data[16], data[17], data[18], data[19]};
            for (const uint8_t* f : {f0, f1, f2}) {
                Bytes m = ktf95(uint16_t(ms), 129029, source, f, 8);
                out.tag(7, m.data(), m.size());
            }
        } else if (pick < 75) {
            framed(out, ktf93(127488, source, ms, data, 8));
        } else if (pick < 90) {
            out.content(sentence(rng, ms));
        } else {
            out.content(canAscii(ms, canId(130312, source, 5), data));
        }
    }
    return true;
}

// An NMEA 0183 sentence with its checksum and CR LF.
std::string withChecksum(const std::string& body)
{
    uint8_t x = 0;
    for (size_t i = 1; i < body.size(); ++i)
        x ^= uint8_t(body[i]);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", x);
    return body + tail;
}

// Sentences as serial gateways log them: positions, depths, wind, headings,
// and AIS messages in their six-bit armour.
std::string serialSentence(Rng& rng, uint32_t ms)
{
    char body[128];
    const unsigned s = ms / 1000;
    const unsigned hh = s / 3600 % 24, mm = s / 60 % 60, ss = s % 60;
    switch (rng.next() % 6) {
    case 0:
        return sentence(rng, ms);
    case 1:
        std::snprintf(body, sizeof body, "$GPGGA,%02u%02u%02u.00,4916.%04u,N,12311.%04u,W,1,%02u,0.9,%u.%u,M,-17.0,M,,",
                      hh, mm, ss, rng.next() % 10000, rng.next() % 10000, 4 + rng.next() % 9, rng.next() % 90,
                      rng.next() % 10);
        break;
    case 2:
        std::snprintf(body, sizeof body, "$SDDPT,%u.%u,0.5,", rng.next() % 200, rng.next() % 10);
        break;
    case 3:
        std::snprintf(body, sizeof body, "$WIMWV,%03u.%u,R,%u.%u,N,A", rng.next() % 360, rng.next() % 10,
                      rng.next() % 40, rng.next() % 10);
        break;
    case 4:
        std::snprintf(body, sizeof body, "$HEHDT,%03u.%u,T", rng.next() % 360, rng.next() % 10);
        break;
    default: {
        // One- and two-part AIS messages: 28 or 60 characters of armour.
        const bool twoParts = rng.next() % 4 == 0;
        std::string armour;
        for (size_t i = 0, n = twoParts ? 60 : 28; i < n; ++i) {
            const unsigned v = rng.next() % 64;
            armour += char(v < 40 ? '0' + v : '0' + v + 8);
        }
        std::snprintf(body, sizeof body, "!AIVDM,%u,1,%s,%c,%s,0", twoParts ? 2u : 1u, twoParts ? "3" : "",
                      rng.next() % 2 ? 'A' : 'B', armour.c_str());
        std::string out = withChecksum(body);
        if (twoParts) {
            std::snprintf(body, sizeof body, "!AIVDM,2,2,3,%c,88888888880,2", rng.next() % 2 ? 'A' : 'B');
            out += withChecksum(body);
        }
        return out;
    }
    }
    return withChecksum(body);
}

// A CAN frame ASCII line in one of its written forms ("hh:mm:ss.fff",
// "hhmmss.fff" or "hhmmss" before the direction; blanks between the data
// bytes or not) with 0-8 data bytes, or an "Rx "/"Tx " line.
std::string serialCanLine(Rng& rng, uint32_t ms, uint32_t id, const uint8_t* data)
{
    const unsigned s = ms / 1000;
    const unsigned hh = s / 3600 % 24, mm = s / 60 % 60, ss = s % 60;
    const char direction = rng.next() % 3 == 0 ? 'T' : 'R';
    char line[128];
    int n = 0;
    const unsigned form = rng.next() % 5;
    if (form == 4) {
        n = std::snprintf(line, sizeof line, "%cx %u %02X %02X %02X %02X", direction, ms % 60000, (id >> 24) & 0x1F,
                          (id >> 16) & 0xFF, (id >> 8) & 0xFF, id & 0xFF);
        for (int i = 0; i < 8; ++i)
            n += std::snprintf(line + n, sizeof line - size_t(n), " %02X", data[i]);
    } else {
        if (form <= 1)
            n = std::snprintf(line, sizeof line, "%02u:%02u:%02u.%03u", hh, mm, ss, ms % 1000);
        else if (form == 2)
            n = std::snprintf(line, sizeof line, "%02u%02u%02u.%03u", hh, mm, ss, ms % 1000);
        else
            n = std::snprintf(line, sizeof line, "%02u%02u%02u", hh, mm, ss);
        n += std::snprintf(line + n, sizeof line - size_t(n), " %c %08X", direction, id & 0x1FFFFFFF);
        const unsigned length = rng.next() % 4 == 0 ? rng.next() % 9 : 8;
        const bool blanks = form != 3;
        for (unsigned i = 0; i < length; ++i)
            n += std::snprintf(line + n, sizeof line - size_t(n), blanks ? " %02X" : "%02X", data[i]);
    }
    std::snprintf(line + n, sizeof line - size_t(n), "\r\n");
    return line;
}

// A log as serial gateways record it: mostly raw traffic (NMEA 0183
// sentences with AIS among them, serially framed KTF messages, some with
// doubled DLE bytes, CAN frame ASCII lines of every written form and data
// length, and a little noise) with the tagged messages such logs hold
// between them: time and direction tags and tagged CAN frames.
bool writeSerialLog(const std::string& path, uint64_t size)
{
    LogOut out(path);
    if (!out.ok())
        return false;
    Rng rng;
    rng.s ^= 0x5E81A1u;
    uint8_t version[] = {0xEA, 0x03, 0, 0};
    out.tag(1, version, 4);
    const uint64_t fileTime = 133485408000000000ull;
    uint32_t ms = 0;
    for (uint64_t record = 0; out.written() + 512 < size; ++record) {
        ms += 1 + rng.next() % 5;
        if (record % 200 == 0) {
            const uint64_t t = fileTime + uint64_t(ms) * 10000;
            uint8_t p[8];
            for (int i = 0; i < 8; ++i)
                p[i] = uint8_t(t >> (8 * i));
            out.tag(3, p, 8);
        }
        if (record % 2000 == 1000) {
            const uint8_t d = uint8_t((record / 2000) & 1);
            out.tag(5, &d, 1);
        }
        uint8_t data[12];
        for (auto& b : data)
            b = uint8_t(rng.next());
        const uint8_t source = uint8_t(rng.next() % 24 + 1);
        static const uint32_t pgns[] = {127250, 127251, 127257, 128259, 128267, 129025, 129026, 130306, 130310};
        const uint32_t pgn = pgns[rng.next() % 9];
        const unsigned pick = rng.next() % 100;
        if (pick < 35) {
            out.content(serialSentence(rng, ms));
        } else if (pick < 65) {
            out.content(serialCanLine(rng, ms, canId(pgn, source, 2), data));
        } else if (pick < 83) {
            // A third of the frames with a DLE in their data, which the wire doubles.
            if (rng.next() % 3 == 0)
                data[rng.next() % 8] = 0x10;
            if (rng.next() % 2)
                framed(out, ktf93(pgn, source, ms, data, 8));
            else
                framed(out, ktf95(uint16_t(ms), pgn, source, data, 8));
        } else if (pick < 96) {
            const Bytes m = ktf95(uint16_t(ms), pgn, source, data, 8);
            out.tag(7, m.data(), m.size());
        } else {
            // Noise: a cut line, stray binary bytes, a sentence ended by LF
            // alone (no sentence to the reader), or a line of text.
            switch (rng.next() % 4) {
            case 3: {
                std::string line = serialSentence(rng, ms);
                line.erase(line.find('\r'), 1);
                out.content(line);
                break;
            }
            case 0: {
                const std::string line = serialCanLine(rng, ms, canId(pgn, source, 2), data);
                out.content(line.substr(0, rng.next() % line.size()));
                break;
            }
            case 1:
                out.content(data, 1 + rng.next() % 12);
                break;
            default:
                out.content("gateway restarted, buffer flushed\r\n");
                break;
            }
        }
    }
    return true;
}

bool writeRepeated(const std::string& path, uint64_t size, const Bytes& unit)
{
    LogOut out(path);
    if (!out.ok())
        return false;
    while (out.written() + unit.size() <= size)
        for (uint8_t b : unit)
            out.byte(b);
    return true;
}

// ---- Measuring ----

uint64_t statusKb(const char* field)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    uint64_t kb = 0;
    size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0)
            kb = std::strtoull(line + n, nullptr, 10);
    std::fclose(f);
    return kb;
}

void resetPeakRss()
{
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct LoadResult {
    double seconds = 0;
    double refilterSeconds = -1; // after one PGN is unticked; -1 when there is none
    uint32_t untickedPgn = 0;
    uint64_t elements = 0;
    uint64_t rows = 0;
    uint64_t rowsAfterUntick = 0;
    uint64_t baseKb = 0;
    uint64_t peakKb = 0;
    int error = 0;
    char message[200] = {};
};

// Runs fn in a child process and returns what it filled in.
LoadResult inChild(const std::function<void(LoadResult&)>& fn)
{
    LoadResult r;
    int pipeFd[2];
    if (pipe(pipeFd) != 0)
        return r;
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(pipeFd[0]);
        LoadResult mine;
        resetPeakRss();
        mine.baseKb = statusKb("VmRSS:");
        try {
            fn(mine);
        } catch (const Velmora::DesktopErr& e) {
            mine.error = e.code;
            std::snprintf(mine.message, sizeof mine.message, "%s", e.message.c_str());
        } catch (const std::exception& e) {
            mine.error = -1;
            std::snprintf(mine.message, sizeof mine.message, "%s", e.what());
        }
        mine.peakKb = statusKb("VmHWM:");
        ssize_t ignored = write(pipeFd[1], &mine, sizeof mine);
        (void)ignored;
        _exit(0);
    }
    close(pipeFd[1]);
    ssize_t got = read(pipeFd[0], &r, sizeof r);
    close(pipeFd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got != sizeof r || !WIFEXITED(status)) {
        r = LoadResult();
        r.error = -1;
        std::snprintf(r.message, sizeof r.message, "child ended abnormally (status %d)", status);
    }
    return r;
}

// The file read whole into a buffer that is already mapped, with the file in
// the page cache; and read as `cat` reads it, through one small buffer that
// stays in the cache. The fastest of five reads each. Beside them, for
// scale, the load's own read of the file into new memory, with no parse: on
// some virtual machines the first touch of each new page costs microseconds,
// which neither plain read pays.
struct PlainReads {
    double whole = 0;
    double cat = 0;
    double own = 0;
};

PlainReads plainReadSeconds(const std::string& path)
{
    PlainReads best;
    Platform::InputFile probe(path.c_str());
    const uint64_t size = Platform::fileSize(probe);
    if (size == UINT64_MAX)
        return best;
    probe.close();
    Platform::PageBuffer bytes(size + 1);
    constexpr uint64_t kCatBuffer = 128 << 10;
    auto fastest = [&path](double& min, const std::function<void(Platform::InputFile&)>& read) {
        for (int run = 0; run <= 5; ++run) {
            const auto start = Clock::now();
            Platform::InputFile file(path.c_str());
            read(file);
            const double s = secondsSince(start);
            if (run > 0 && (min == 0 || s < min)) // the first read warms the cache and the buffer
                min = s;
        }
    };
    fastest(best.whole, [&](Platform::InputFile& file) { file.read(bytes.data(), size); });
    fastest(best.cat, [&](Platform::InputFile& file) {
        while (file.read(bytes.data(), kCatBuffer) == kCatBuffer) {
        }
    });
    // In a child: the read's threads are kept for later work, and a child
    // forked after them would wait on threads it does not have.
    best.own = inChild([&path](LoadResult& r) {
                   for (int run = 0; run < 5; ++run) {
                       const auto start = Clock::now();
                       Velmora::TQRDoc doc;
                       doc.readDocument(path.c_str());
                       const double s = secondsSince(start);
                       if (r.seconds == 0 || s < r.seconds)
                           r.seconds = s;
                   }
               }).seconds;
    return best;
}

// One load as the program runs it, then the refilter that unticking the first
// listed PGN in the Filter View causes.
LoadResult measureLoad(const std::string& path)
{
    return inChild([&path](LoadResult& r) {
        Velmora::TQRDoc doc;
        if (const char* kb = std::getenv("VELMORA_BENCH_PIECE_KB"); kb && *kb)
            doc.setLoadOptions(Velmora::LoadOptions{0, std::strtoull(kb, nullptr, 10) << 10, 0});
        auto start = Clock::now();
        doc.load(path.c_str(), [](uint64_t, uint64_t) { return true; });
        r.seconds = secondsSince(start);
        r.elements = doc.elementCount();
        r.rows = doc.rowCount();
        auto filters = doc.filters();
        Velmora::PgnFilter& pgns = filters->pgnFilter();
        pgns.markDirty();
        pgns.refreshList();
        if (!pgns.list.empty()) {
            r.untickedPgn = pgns.list.front();
            start = Clock::now();
            pgns.enabled.erase(r.untickedPgn);
            pgns.markDirty();
            doc.applyFilterChanges();
            r.refilterSeconds = secondsSince(start);
            r.rowsAfterUntick = doc.rowCount();
        }
    });
}

std::string benchDir()
{
    const char* dir = std::getenv("VELMORA_BENCH_DIR");
    return dir && *dir ? dir : "/tmp";
}

unsigned loadRuns()
{
    const char* text = std::getenv("VELMORA_BENCH_RUNS");
    const unsigned long n = text && *text ? std::strtoul(text, nullptr, 10) : 3;
    return n < 3 ? 3u : static_cast<unsigned>(n);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double minimum(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

int report(const char* name, const std::string& path)
{
    Platform::InputFile probe(path.c_str());
    const uint64_t size = Platform::fileSize(probe);
    probe.close();
    if (size == UINT64_MAX) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return 1;
    }
    const double mb = double(size) / 1048576.0;
    std::printf("%s: %s, %.1f MiB, %u thread(s)\n", name, path.c_str(), mb, Platform::workerThreads());

    const PlainReads reads = plainReadSeconds(path);
    const double plain = reads.whole;
    std::printf("  plain read (warm, reused buffer, min of 5): %8.3f s  %8.1f MB/s\n", plain, mb / plain);
    std::printf("  read as cat does (128 KiB buffer, min of 5): %7.3f s  %8.1f MB/s\n", reads.cat, mb / reads.cat);
    std::printf("  the load's own read, new memory (min of 5): %8.3f s  %8.1f MB/s  (%.2fx cat)\n", reads.own,
                mb / reads.own, reads.own / reads.cat);

    std::vector<LoadResult> loads;
    for (unsigned i = 0; i < loadRuns(); ++i) {
        loads.push_back(measureLoad(path));
        if (loads.back().error != 0) {
            const LoadResult& l = loads.back();
            std::printf("  load refused: DesktopErr %d \"%s\" after %.3f s, peak RSS %.1f MiB\n", l.error,
                        l.message, l.seconds, double(l.peakKb) / 1024.0);
            return 0;
        }
    }
    std::vector<double> times, refilters;
    uint64_t peakKb = 0, baseKb = 0;
    for (const LoadResult& l : loads) {
        times.push_back(l.seconds);
        if (l.refilterSeconds >= 0)
            refilters.push_back(l.refilterSeconds);
        if (l.peakKb > peakKb) {
            peakKb = l.peakKb;
            baseKb = l.baseKb;
        }
    }
    const LoadResult& first = loads.front();
    std::printf("  load (%zu runs): min %8.3f s  median %8.3f s  %8.1f MB/s\n", loads.size(), minimum(times),
                median(times), mb / minimum(times));
    std::printf("  load / plain read: min %.2fx  median %.2fx\n", minimum(times) / plain, median(times) / plain);
    std::printf("  load / cat:        min %.2fx  median %.2fx\n", minimum(times) / reads.cat,
                median(times) / reads.cat);
    std::printf("  elements %" PRIu64 ", rows %" PRIu64 "\n", first.elements, first.rows);
    const double extra = double(peakKb - baseKb) * 1024.0 - double(size);
    std::printf("  peak RSS %.1f MiB; over the file size %.1f MiB", double(peakKb) / 1024.0, extra / 1048576.0);
    if (first.elements)
        std::printf(" = %.2f bytes per element", extra / double(first.elements));
    std::printf("\n");
    if (!refilters.empty())
        std::printf("  refilter after unticking PGN %u: min %.3f s  median %.3f s  (rows %" PRIu64 " -> %" PRIu64 ")\n",
                    first.untickedPgn, minimum(refilters), median(refilters), first.rows, first.rowsAfterUntick);
    return 0;
}

uint64_t sizeFromEnv(uint64_t fallbackMb)
{
    const char* mb = std::getenv("VELMORA_BENCH_MB");
    uint64_t n = mb && *mb ? std::strtoull(mb, nullptr, 10) : fallbackMb;
    uint64_t size = n * 1048576ull;
    if (size > Velmora::kMaxDocumentSize) {
        std::printf("%" PRIu64 " MiB asked for; capped at the document limit of %" PRIu64 " bytes (%.1f MiB)\n", n,
                    Velmora::kMaxDocumentSize, double(Velmora::kMaxDocumentSize) / 1048576.0);
        size = Velmora::kMaxDocumentSize;
    }
    return size;
}

int runLoadBench(const std::vector<std::string>& args)
{
    if (!args.empty())
        return report("log", args.front());
    const uint64_t size = sizeFromEnv(256);
    struct Log {
        const char* name;
        const char* file;
        bool (*write)(const std::string&, uint64_t);
    };
    // The synthetic log is mostly tagged frames; the serial log mostly raw
    // traffic, which the splitter reads.
    const Log logs[] = {
        {"mixed log", "velmora-load-bench.tqr", writeMixedLog},
        {"serial log", "velmora-serial-bench.tqr", writeSerialLog},
    };
    const char* keep = std::getenv("VELMORA_BENCH_KEEP");
    int status = 0;
    for (const Log& log : logs) {
        const std::string path = benchDir() + "/" + log.file;
        const auto start = Clock::now();
        if (!log.write(path, size)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("wrote %s in %.1f s\n", path.c_str(), secondsSince(start));
        status |= report(log.name, path);
        if (!(keep && *keep == '1'))
            std::remove(path.c_str());
    }
    return status;
}

int runHostileBench(const std::vector<std::string>&)
{
    uint64_t size = sizeFromEnv(200);
    struct Case {
        const char* name;
        Bytes unit;
    } cases[] = {
        {"\"$\\r\" repeated", {'$', '\r'}},
        {"empty tags", {0x1B, 0x01, 0x1B, 0x0A}},
        {"version tags without payload", {0x1B, 0x01, 0x01, 0x1B, 0x0A}},
    };
    std::string path = benchDir() + "/velmora-hostile-bench.tqr";
    for (const auto& c : cases) {
        if (!writeRepeated(path, size, c.unit)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        report(c.name, path);
        std::remove(path.c_str());
    }
    return 0;
}

const Velmora::Bench::Register kLoad("load",
                                     "[FILE] load FILE, or a synthetic and a serial log of VELMORA_BENCH_MB MiB each "
                                     "(default 256)",
                                     runLoadBench);
const Velmora::Bench::Register kHostile("load-hostile", "load hostile logs of VELMORA_BENCH_MB MiB (default 200)",
                                        runHostileBench);

} // namespace

// The log writer and measuring helpers, for the other benchmarks.
namespace Velmora::Bench {

bool writeMixedLog(const std::string& path, uint64_t size)
{
    return ::writeMixedLog(path, size);
}

uint64_t statusKb(const char* field)
{
    return ::statusKb(field);
}

void resetPeakRss()
{
    ::resetPeakRss();
}

std::string benchDir()
{
    return ::benchDir();
}

uint64_t sizeFromEnv(uint64_t fallbackMb)
{
    return ::sizeFromEnv(fallbackMb);
}

unsigned runsFromEnv()
{
    return ::loadRuns();
}

} // namespace Velmora::Bench
