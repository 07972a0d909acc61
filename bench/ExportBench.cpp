// Exporting a large log: the decoded CSV export of every PGN of the synthetic
// log, timed against loading the same log in the same process, with the peak
// memory the export adds to the loaded document. Each of VELMORA_BENCH_RUNS
// runs (3 at least) loads and exports in a process of its own; the times
// printed are the least of the runs.
//
//   velmora_bench export      synthetic log of VELMORA_BENCH_MB MiB (default 256)
//
// The log and the CSV go to VELMORA_BENCH_DIR (default /tmp) and are removed
// afterwards unless VELMORA_BENCH_KEEP=1.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/Bench.h"
#include "exports/DecodedCsvExport.h"

namespace {

using Clock = std::chrono::steady_clock;

// The export without its line cap, to measure a walk over every row.
class UncappedExport : public Velmora::DecodedCsvExport {
public:
    UncappedExport(std::string base, Velmora::TQRDoc::iterator b, Velmora::TQRDoc::iterator e, bool capped)
        : DecodedCsvExport(std::move(base), b, e)
    {
        if (!capped)
            lineCap = UINT64_MAX;
    }
};

struct Figures {
    double loadSeconds = 0;
    double exportSeconds = 0;
    uint64_t loadedKb = 0;
    uint64_t peakKb = 0;
    uint64_t rows = 0;
    uint64_t pgns = 0;
    uint64_t csvBytes = 0;
    bool ok = false;

    // The peak memory the export adds to the loaded document.
    uint64_t aboveKb() const { return peakKb > loadedKb ? peakKb - loadedKb : 0; }
};

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Load and export in a child, so that the peak memory is this run's own.
Figures measure(const std::string& log, const std::string& base, bool capped)
{
    Figures f;
    int fds[2];
    if (pipe(fds) != 0)
        return f;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Figures mine;
        Velmora::TQRDoc doc;
        auto start = Clock::now();
        doc.load(log.c_str(), [](uint64_t, uint64_t) { return true; });
        mine.loadSeconds = since(start);
        const std::vector<uint32_t> pgns = doc.selectedPgns();
        mine.pgns = pgns.size();
        mine.rows = doc.rowCount();

        mine.loadedKb = Velmora::Bench::statusKb("VmRSS:");
        Velmora::Bench::resetPeakRss();
        start = Clock::now();
        Velmora::DecodedCsvOptions options;
        UncappedExport exporter(base, doc.begin(), doc.end(), capped);
        mine.ok = exporter.exportDocument(std::make_shared<Velmora::NullLogger>(), &pgns, &options,
                                          Velmora::UnitPreferences{}, [](uint64_t, uint64_t) { return true; });
        mine.exportSeconds = since(start);
        mine.peakKb = Velmora::Bench::statusKb("VmHWM:");
        if (FILE* csv = std::fopen((base + ".n2kdecoded.csv").c_str(), "rb")) {
            std::fseek(csv, 0, SEEK_END);
            mine.csvBytes = static_cast<uint64_t>(std::ftell(csv));
            std::fclose(csv);
        }
        const ssize_t ignored = write(fds[1], &mine, sizeof mine);
        (void)ignored;
        _exit(0);
    }
    close(fds[1]);
    const ssize_t got = read(fds[0], &f, sizeof f);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got != sizeof f)
        f = Figures();
    return f;
}

int runExportBench()
{
    const uint64_t size = std::min<uint64_t>(Velmora::Bench::sizeFromEnv(256), Velmora::kMaxDocumentSize);
    const std::string dir = Velmora::Bench::benchDir();
    const std::string log = dir + "/velmora-export-bench.tqr";
    const std::string base = dir + "/velmora-export-bench";
    if (!Velmora::Bench::writeMixedLog(log, size)) {
        std::fprintf(stderr, "cannot write %s\n", log.c_str());
        return 1;
    }
    const unsigned runs = Velmora::Bench::runsFromEnv();
    bool ok = true;
    for (const bool capped : {true, false}) {
        // Each run loads and exports in a child of its own; the figures are
        // the least of the runs, as the machine's other work only adds time.
        Figures best;
        uint64_t mostAboveKb = 0;
        for (unsigned run = 0; run < runs; ++run) {
            // Each run writes a new file: replacing one makes ext4 start
            // writing the new one back at the rename, a cost of the earlier
            // run's file.
            std::remove((base + ".n2kdecoded.csv").c_str());
            const Figures f = measure(log, base, capped);
            if (!f.ok) {
                best = f;
                break;
            }
            const uint64_t aboveKb = f.aboveKb();
            if (run > 0) {
                best.loadSeconds = std::min(best.loadSeconds, f.loadSeconds);
                best.exportSeconds = std::min(best.exportSeconds, f.exportSeconds);
                mostAboveKb = std::max(mostAboveKb, aboveKb);
            } else {
                best = f;
                mostAboveKb = aboveKb;
            }
        }
        const Figures& f = best;
        const double mb = double(size) / 1048576.0;
        std::printf("decoded CSV of a %.1f MiB log (%" PRIu64 " rows, %" PRIu64 " PGNs), %s\n", mb, f.rows, f.pgns,
                    capped ? "stopping at 1,000,000 lines as users get it" : "every row (no line cap)");
        if (!f.ok) {
            std::printf("  the export failed\n");
            ok = false;
            continue;
        }
        std::printf("  load:   %8.3f s (min of %u)\n", f.loadSeconds, runs);
        std::printf("  export: %8.3f s (min of %u), %.1f MiB written\n", f.exportSeconds, runs,
                    double(f.csvBytes) / 1048576.0);
        std::printf("  export / load: %.2fx (target <= 2)\n", f.exportSeconds / f.loadSeconds);
        std::printf("  peak memory above the loaded document: %.1f MiB (target <= 64, most of any run)\n",
                    double(mostAboveKb) / 1024.0);
    }
    const char* keep = std::getenv("VELMORA_BENCH_KEEP");
    if (!(keep && *keep == '1')) {
        std::remove(log.c_str());
        std::remove((base + ".n2kdecoded.csv").c_str());
    }
    return ok ? 0 : 1;
}

const Velmora::Bench::Register kExport("export",
                                       "decoded CSV export of a synthetic log of VELMORA_BENCH_MB MiB (default 256)",
                                       runExportBench);

} // namespace
