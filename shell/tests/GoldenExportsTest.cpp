// Every export of the sample logs the build writes and of two small fixture
// logs, compared byte for byte with the files kept in tests/golden/. They
// guard changes that must not alter any output. When a change is meant to
// alter one, VELMORA_UPDATE_GOLDEN=1 makes the test write the golden files
// instead of comparing (see the README's commands); review the difference
// before committing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "document/TQRDoc.h"
#include "exports/DocumentExports.h"
#include "exports/TxRxMerge.h"
#include "protocol/core/Logger.h"
#include "protocol/n2k/UnitPreferences.h"
#include "shell/tests/GoldenLogs.h"
#include "shell/tests/sample/SampleLog.h"
#include "tests/support/LogWriter.h"

using namespace Velmora;
namespace fs = std::filesystem;

namespace {

const fs::path kGoldenDir = fs::path(VELMORA_SOURCE_DIR) / "tests" / "golden";
// The files each case produces stay here after the run, for a diff.
const fs::path kProducedDir = fs::path(VELMORA_GOLDEN_OUT_DIR);

bool updating()
{
    const char* value = std::getenv("VELMORA_UPDATE_GOLDEN");
    return value != nullptr && std::string(value) == "1";
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh, empty folder.
fs::path emptyFolder(const fs::path& path)
{
    fs::remove_all(path);
    fs::create_directories(path);
    return path;
}

// Names of the files in a folder whose names start with the prefix, sorted.
std::vector<std::string> filesIn(const fs::path& dir, const std::string& prefix)
{
    std::vector<std::string> names;
    if (fs::is_directory(dir))
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && name.rfind(prefix, 0) == 0)
                names.push_back(name);
        }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string hexByte(unsigned char c)
{
    static const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[c >> 4] + digits[c & 15];
}

// Where two contents first differ: the line of a text file, the byte offset
// of a log file.
std::string firstDifference(const std::string& name, const std::string& golden, const std::string& produced)
{
    std::ostringstream out;
    if (name.ends_with(".tqr")) {
        const size_t n = std::min(golden.size(), produced.size());
        size_t at = 0;
        while (at < n && golden[at] == produced[at])
            ++at;
        out << "first difference at byte " << at << ": golden ";
        out << (at < golden.size() ? hexByte(static_cast<unsigned char>(golden[at])) : "end of file");
        out << ", produced " << (at < produced.size() ? hexByte(static_cast<unsigned char>(produced[at])) : "end of file");
        out << " (sizes " << golden.size() << " and " << produced.size() << ")";
        return out.str();
    }
    const std::vector<std::string> a = linesOf(golden);
    const std::vector<std::string> b = linesOf(produced);
    size_t line = 0;
    while (line < a.size() && line < b.size() && a[line] == b[line])
        ++line;
    out << "first difference at line " << line + 1 << ":\n  golden:   "
        << (line < a.size() ? a[line] : "(end of file)") << "\n  produced: "
        << (line < b.size() ? b[line] : "(end of file)");
    return out.str();
}

// Compares the files a case produced, all named "<log>.*", with the golden
// files of that log; or, when updating, makes them the golden files.
void checkAgainstGolden(const fs::path& produced, const std::string& log)
{
    const std::string prefix = log + ".";
    const std::vector<std::string> made = filesIn(produced, prefix);
    ASSERT_FALSE(made.empty()) << "no export of " << log << " was written";
    if (updating()) {
        fs::create_directories(kGoldenDir);
        for (const std::string& name : filesIn(kGoldenDir, prefix))
            fs::remove(kGoldenDir / name);
        for (const std::string& name : made)
            fs::copy_file(produced / name, kGoldenDir / name);
        return;
    }
    const std::vector<std::string> kept = filesIn(kGoldenDir, prefix);
    for (const std::string& name : kept)
        if (!std::binary_search(made.begin(), made.end(), name))
            ADD_FAILURE() << "tests/golden/" << name << " was not produced this time (the files produced are in "
                          << produced.string() << ")";
    for (const std::string& name : made) {
        if (!std::binary_search(kept.begin(), kept.end(), name)) {
            ADD_FAILURE() << (produced / name).string() << " has no golden file tests/golden/" << name
                          << " (VELMORA_UPDATE_GOLDEN=1 writes it)";
            continue;
        }
        const std::string golden = readFile(kGoldenDir / name);
        const std::string now = readFile(produced / name);
        if (golden != now)
            ADD_FAILURE() << "tests/golden/" << name << " differs from " << (produced / name).string() << ", "
                          << firstDifference(name, golden, now);
    }
}

// The decoded CSV's log names the path it was given; the golden file holds
// the name without the folder, which differs from run to run.
void dropFolderFromLogs(const fs::path& produced)
{
    const std::string folder = produced.string() + "/";
    for (const auto& entry : fs::directory_iterator(produced)) {
        if (entry.path().extension() != ".log")
            continue;
        std::string text = readFile(entry.path());
        for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at))
            text.erase(at, folder.size());
        writeFile(entry.path(), text);
    }
}

struct DecodedVariant {
    const char* name;
    bool userUnits;
    bool position;
    std::uint32_t rollUpSeconds;
};

// Every decoded CSV a user can ask for that writes other text: per message
// and rolled up, each in the catalogue's and the user's units and with the
// position columns (then with the diagnostic log too).
constexpr DecodedVariant kDecodedVariants[] = {
    {"decoded", false, false, 0},
    {"decoded-user-units", true, false, 0},
    {"decoded-position", false, true, 0},
    {"decoded-rollup", false, false, 1},
    {"decoded-rollup-user-units", true, false, 1},
    {"decoded-rollup-position", false, true, 1},
};

// Runs every export over the rows in view of the document, as File > Export
// does: with the PGNs selected in the filter, each into "<log>.<export>".
void exportEverything(TQRDoc& doc, const fs::path& folder, const std::string& log)
{
    const std::string base = (folder / log).string();
    const std::vector<std::uint32_t> pgns = doc.selectedPgns();

    EXPECT_TRUE(exportAsCsv(doc, base + ".raw.csv", &pgns).written());
    const std::vector<std::uint8_t> positionSources = doc.positionSources();
    for (const DecodedVariant& v : kDecodedVariants) {
        if (v.position && positionSources.empty())
            continue; // the options dialog offers no position columns then
        SCOPED_TRACE(v.name);
        // The dialog's preset, with the variant's choices.
        DecodedCsvOptions options;
        options.empty_cells_null = true;
        options.user_units = v.userUnits;
        options.include_position = v.position;
        if (v.position)
            options.gps_source = positionSources.front();
        options.diagnostic_log = v.position;
        options.rollup_seconds = v.rollUpSeconds;
        EXPECT_TRUE(exportAsDecodedCsv(doc, base + "." + v.name + ".csv", &pgns, options, UnitPreferences{}, {}).written());
    }
    EXPECT_TRUE(exportAsCanFrameAscii(doc, base + ".can-frame-ascii.txt", &pgns, {}).written());
    EXPECT_TRUE(exportAsN2kAscii(doc, base + ".n2k-ascii.txt", &pgns, {}).written());
    if (doc.hasMdtData()) {
        EXPECT_TRUE(exportMdtAsCsv(doc, base + ".mdt").written());
    }
    EXPECT_TRUE(exportAsTqr(doc, base + ".reexport.tqr", {}).written());
    dropFolderFromLogs(folder);
}

// The rows a user cuts a long log down to with a time range: from the first
// element logged at `fromMs` of log time or later to the last one logged
// before `toMs`.
void keepTimeRange(TQRDoc& doc, std::uint32_t fromMs, std::uint32_t toMs)
{
    std::uint32_t first = 0;
    while (first + 1 < doc.elementCount() && doc.elementAt(first).time() < fromMs)
        ++first;
    std::uint32_t last = first;
    while (last + 1 < doc.elementCount() && doc.elementAt(last + 1).time() < toMs)
        ++last;
    doc.setTimeRangeStart(first);
    doc.setTimeRangeEnd(last);
}

struct TimeRange {
    std::uint32_t fromMs = 0;
    std::uint32_t toMs = 0; // 0: the whole log
};

class GoldenExports : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedUnits = unitPreferences();
        savedHex = hexDisplay();
        // The user's units as a fresh installation has them; addresses in decimal.
        setUnitPreferences(UnitPreferences{});
        setHexDisplay(0);
    }
    void TearDown() override
    {
        setUnitPreferences(savedUnits);
        setHexDisplay(savedHex ? 1 : 0);
    }

    // Writes the log, loads it with the view flags given and the time range
    // in view; runs every export and compares.
    void check(const std::string& log, const std::vector<std::uint8_t>& bytes, std::uint32_t viewFlags,
               TimeRange range = {})
    {
        const fs::path input = emptyFolder(kProducedDir / (log + "-input"));
        const std::string path = (input / (log + ".tqr")).string();
        Velmora::Test::writeFile(path, bytes);
        TQRDoc doc;
        doc.setLogger(std::make_shared<NullLogger>());
        doc.load(path.c_str(), {});
        doc.applyViewFilterFlags(ViewFilterFlags(viewFlags));
        if (range.toMs != 0)
            keepTimeRange(doc, range.fromMs, range.toMs);
        ASSERT_GT(doc.rowCount(), 0u);
        const fs::path produced = emptyFolder(kProducedDir / log);
        exportEverything(doc, produced, log);
        checkAgainstGolden(produced, log);
    }

    UnitPreferences savedUnits;
    bool savedHex = false;
};

// The build writes these logs with these lengths (velmora_sample_log).
constexpr std::uint32_t kSampleSeconds = 180;
constexpr std::uint32_t kPairSeconds = 60;

// Every kind of row a view can show: fast-packet frames beside the
// messages reassembled from them, and the log's time tags.
constexpr std::uint32_t kEverythingInView =
    ViewFilterFlags::FastPacketFrames | ViewFilterFlags::ReassembledFastPackets | ViewFilterFlags::Timestamps;

} // namespace

// The exports of the sample logs are cut to a few seconds to keep the golden
// files small. Seconds 5 to 8 of the sample hold the gateway's status
// report, tanks and battery, the logger's requests and a read of the
// operating time.
TEST_F(GoldenExports, SampleLog)
{
    check("sample", Sample::mixedSampleLog(kSampleSeconds), ViewFilterFlags::Default, {5000, 8000});
}

// The first two seconds of the received log hold its tags and the address claims.
TEST_F(GoldenExports, ReceivedSampleLog)
{
    check("sample-rx", Sample::sampleReceivedLog(kPairSeconds), ViewFilterFlags::Default, {0, 2000});
}

TEST_F(GoldenExports, TransmittedSampleLog)
{
    check("sample-tx", Sample::sampleTransmittedLog(kPairSeconds), ViewFilterFlags::Default);
}

TEST_F(GoldenExports, BusFixture) { check("bus", Golden::busLog(), kEverythingInView); }

TEST_F(GoldenExports, GatewayFixture) { check("gateway", Golden::gatewayLog(), ViewFilterFlags::Default); }

TEST_F(GoldenExports, MergedSamplePair)
{
    const fs::path input = emptyFolder(kProducedDir / "sample-pair-input");
    const std::string rx = (input / "sample.rx.tqr").string();
    const std::string tx = (input / "sample.tx.tqr").string();
    Velmora::Test::writeFile(rx, Sample::sampleReceivedLog(kPairSeconds));
    Velmora::Test::writeFile(tx, Sample::sampleTransmittedLog(kPairSeconds));
    const fs::path produced = emptyFolder(kProducedDir / "sample-pair");
    TxRxMergeJob job(rx, tx, (produced / "sample-pair.merged.tqr").string());
    ASSERT_TRUE(mergeTxRx(job, std::make_shared<NullLogger>(), {}));
    checkAgainstGolden(produced, "sample-pair");
}
