// libFuzzer target: the exports of a loaded log. The input is a log file and,
// in its last byte, the view: fast-packet frames shown, Tx or Rx hidden, a
// range of the elements, the decoded CSV's options.
// - The rows in view are re-exported as a log file and the file is loaded
//   with the same view: every row comes back with its kind, direction, data
//   and time, in order, but for the rows whose move the export counts and the
//   rebuilt fast packets it counts as added; when nothing moved or was added
//   (and the whole log was in view), a re-export of the reloaded file writes
//   the same bytes.
// - Raw CSV, decoded CSV (per message, and rolled up with a small row cap),
//   CAN frame ASCII, N2K ASCII and MDT CSV are written from the same view: no
//   crash, and no file beyond a bound set by the rows in view; the roll-up
//   stops at its cap.
// Files go to a folder of this process under /tmp, emptied for each input
// and removed at exit (or, after an abort, by the next process that starts).
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "document/TQRDoc.h"
#include "document/TQRDocFilters.h"
#include "document/ViewFilterFlags.h"
#include "exports/DocumentExports.h"
#include "exports/DecodedCsvExport.h"
#include "exports/TQRDocExportAsTQR.h"
#include "protocol/core/DesktopErr.h"
#include "protocol/core/Logger.h"
#include "protocol/ktf/MsgVariant.h"

using namespace Velmora;
namespace fs = std::filesystem;

namespace {

// Roll-up rows after which the rolled-up decoded CSV stops here: low, so that
// a log whose times span years is cut off quickly.
constexpr uint64_t kRollUpCap = 500;
// Bytes any export may write per row in view (and for two rows more): far
// beyond a line of every field of every PGN a small log can hold.
constexpr uint64_t kBytesPerRow = 256 * 1024;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

// This process's folder, /tmp/velmora-fuzz-exports-<pid>. A process that
// aborted on a finding could not remove its own: those of processes that are
// gone are removed here.
const fs::path& folder()
{
    static const fs::path path = [] {
        const std::string prefix = "velmora-fuzz-exports-";
        std::error_code ignored;
        for (const fs::directory_entry& e : fs::directory_iterator("/tmp", ignored)) {
            const std::string name = e.path().filename().string();
            if (name.rfind(prefix, 0) != 0)
                continue;
            const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
            if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
                fs::remove_all(e.path(), ignored);
        }
        const fs::path mine = fs::path("/tmp") / (prefix + std::to_string(::getpid()));
        fs::remove_all(mine, ignored);
        if (!fs::create_directory(mine, ignored))
            fail("no temporary folder");
        // A copy the handler can use after the statics are gone.
        static char removeAtExit[256];
        std::snprintf(removeAtExit, sizeof removeAtExit, "%s", mine.c_str());
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(removeAtExit, ignored);
        });
        return mine;
    }();
    return path;
}

void emptyFolder()
{
    for (const fs::directory_entry& e : fs::directory_iterator(folder()))
        fs::remove_all(e.path());
}

std::string file(const char* name)
{
    return (folder() / name).string();
}

std::vector<uint8_t> bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Row {
    uint8_t content = 0;
    std::vector<uint8_t> bytes;
    uint8_t direction = 0;
    uint64_t time = 0;
    bool sameMessage(const Row& o) const
    {
        return content == o.content && bytes == o.bytes && direction == o.direction;
    }
};

// The rows in view but the time and version tags a re-export writes anew,
// with absolute times when the document has a clock source.
std::vector<Row> rowsOf(TQRDoc& doc)
{
    if (doc.timeSourceCount() > 1)
        doc.selectTimeSource(1);
    std::vector<Row> rows;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const TQRElement e = it.element();
        if (e.variant().content == MV_TQR && e.length() > 0 && (e.data()[0] == 1 || e.data()[0] == 3))
            continue;
        Row r;
        r.content = e.variant().content;
        if (e.data() != nullptr)
            r.bytes.assign(e.data(), e.data() + e.length());
        r.direction = e.direction();
        r.time = it.timestamp().value();
        rows.push_back(std::move(r));
    }
    return rows;
}

// Loads a log with one thread, in one piece; false when the reader refuses it.
bool load(TQRDoc& doc, const std::string& path, uint32_t flags)
{
    doc.setLogger(std::make_shared<NullLogger>());
    doc.setLoadOptions(LoadOptions{1, uint64_t(1) << 40, 0});
    try {
        doc.load(path.c_str(), {});
    } catch (const DesktopErr&) {
        return false;
    }
    doc.applyViewFilterFlags(ViewFilterFlags(flags));
    doc.refilter();
    return true;
}

// The decoded CSV exporter with a low roll-up cap.
class CappedExport : public DecodedCsvExport {
public:
    CappedExport(std::string base, TQRDoc::iterator b, TQRDoc::iterator e) : DecodedCsvExport(base, b, e)
    {
        rollUpRowCap = kRollUpCap;
    }
};

uint64_t linesOf(const std::string& path)
{
    const std::vector<uint8_t> bytes = bytesOf(path);
    return static_cast<uint64_t>(std::count(bytes.begin(), bytes.end(), uint8_t('\n')));
}

// Both lists of rows, for a finding's report.
void printRows(const std::vector<Row>& before, const std::vector<Row>& after)
{
    for (size_t i = 0; i < std::max(before.size(), after.size()); ++i) {
        std::string line = std::to_string(i) + ":";
        for (const std::vector<Row>* rows : {&before, &after}) {
            if (i >= rows->size()) {
                line += " | -";
                continue;
            }
            const Row& r = (*rows)[i];
            line += " | kind " + std::to_string(r.content) + " dir " + std::to_string(r.direction) + " t " +
                    std::to_string(r.time) + " ";
            for (uint8_t b : r.bytes) {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%02x", b);
                line += hex;
            }
        }
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

void checkRoundTrip(TQRDoc& source, uint32_t flags, bool wholeLog)
{
    const std::vector<Row> before = rowsOf(source);
    const std::string first = file("first.tqr");
    TQRDocExportAsTQR exporter(first, source.begin(), source.end());
    if (!exporter.exportDocument(std::make_shared<NullLogger>(), {}))
        fail("re-export failed");
    TQRDoc reloaded;
    if (!load(reloaded, first, flags))
        fail("the re-exported file does not load");
    const std::vector<Row> after = rowsOf(reloaded);
    // Rows counted as changed come back as other rows, as many as the reader
    // makes of them.
    const uint64_t changed = exporter.changedRows();
    if (changed == 0 && after.size() != before.size() + exporter.addedRows())
        printRows(before, after), fail("re-export: " + std::to_string(before.size()) + " rows, " + std::to_string(after.size()) +
             " loaded back, " + std::to_string(exporter.addedRows()) + " counted as added");
    // Every row in order, the added ones passed over: the longest run in
    // order of rows that come back, which leaves out as many as were counted
    // as changed at most.
    const size_t n = before.size();
    const size_t m = after.size();
    std::vector<uint32_t> common((n + 1) * (m + 1), 0);
    auto at = [&](size_t i, size_t j) -> uint32_t& { return common[i * (m + 1) + j]; };
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            at(i, j) = after[j].sameMessage(before[i]) ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    if (n - at(0, 0) > changed)
        printRows(before, after), fail("re-export: " + std::to_string(n - at(0, 0)) + " rows do not come back, " +
             std::to_string(changed) + " counted as changed");
    uint64_t movedSeen = 0;
    for (size_t i = 0, j = 0; i < n && j < m;) {
        if (after[j].sameMessage(before[i]) && at(i, j) == at(i + 1, j + 1) + 1) {
            movedSeen += after[j].time != before[i].time;
            ++i, ++j;
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
    if (movedSeen > exporter.movedRows() + exporter.addedRows())
        printRows(before, after), fail("re-export: " + std::to_string(movedSeen) + " rows come back at another time, " +
             std::to_string(exporter.movedRows()) + " counted as moved");
    if (wholeLog && exporter.movedRows() == 0 && exporter.addedRows() == 0 && changed == 0) {
        const std::string second = file("second.tqr");
        if (!TQRDocExportAsTQR(second, reloaded.begin(), reloaded.end())
                 .exportDocument(std::make_shared<NullLogger>(), {}))
            fail("re-export of the reloaded file failed");
        if (bytesOf(second) != bytesOf(first))
            fail("re-export of the reloaded file differs");
    }
}

void checkOtherExports(const TQRDoc& doc, uint8_t control)
{
    const std::set<uint32_t>& seen = doc.filters()->pgnFilter().seen;
    const std::vector<uint32_t> pgns(seen.begin(), seen.end());
    DecodedCsvOptions options;
    options.user_units = control & 0x40;
    options.include_position = control & 0x80;
    options.empty_cells_null = control & 0x20;
    options.diagnostic_log = control & 0x10;

    exportAsCsv(doc, file("raw.csv"), nullptr);
    exportAsDecodedCsv(doc, file("decoded.csv"), &pgns, options, UnitPreferences{}, {});
    exportAsCanFrameAscii(doc, file("frames.can"), nullptr, {});
    exportAsN2kAscii(doc, file("messages.n2k"), nullptr, {});
    exportMdtAsCsv(doc, file("samples"));

    options.rollup_seconds = 1 + (control >> 2) % 8 * 450;
    CappedExport rolled(file("rolled"), doc.begin(), doc.end());
    rolled.exportDocument(std::make_shared<NullLogger>(), &pgns, &options, UnitPreferences{}, {});
    const std::string rolledCsv = file("rolled.n2kdecoded.csv");
    if (fs::exists(rolledCsv) && linesOf(rolledCsv) > kRollUpCap + 1)
        fail("roll-up: " + std::to_string(linesOf(rolledCsv)) + " lines past a cap of " +
             std::to_string(kRollUpCap));

    const uint64_t bound = (doc.rowCount() + 2) * kBytesPerRow;
    for (const fs::directory_entry& e : fs::directory_iterator(folder()))
        if (e.is_regular_file() && e.file_size() > bound)
            fail(e.path().filename().string() + ": " + std::to_string(e.file_size()) + " bytes for " +
                 std::to_string(doc.rowCount()) + " rows");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t control = data[size - 1];
    emptyFolder();
    const std::string original = file("original.tqr");
    {
        std::ofstream out(original, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size - 1));
        if (!out)
            fail("cannot write the input");
    }
    uint32_t flags = ViewFilterFlags::Default;
    if (control & 0x01)
        flags |= ViewFilterFlags::FastPacketFrames;
    if (control & 0x02)
        flags |= ViewFilterFlags::Timestamps;
    if ((control & 0x0C) == 0x04)
        flags |= ViewFilterFlags::HideTx;
    if ((control & 0x0C) == 0x08)
        flags |= ViewFilterFlags::HideRx;
    TQRDoc source;
    if (!load(source, original, flags))
        return 0;
    const bool ranged = (control & 0x0C) == 0x0C && source.elementCount() > 2;
    if (ranged) {
        source.setTimeRangeStart(source.elementCount() / 3);
        source.setTimeRangeEnd(source.elementCount() * 2 / 3);
        source.refilter();
    }
    checkRoundTrip(source, flags, !ranged);
    checkOtherExports(source, control);
    emptyFolder();
    return 0;
}
