// Every export made to fail part way by a file-size limit: the failure
// reaches the caller with the file and the system's reason, no temporary
// file is left and the earlier files of the names are as they were. And
// every export replacing files that are private, or reached through links.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "exports/DocumentExports.h"
#include "exports/TxRxMerge.h"
#include "exports/tests/ExportTestSupport.h"

using namespace Velmora;
using ExportTest::Bytes;
using ExportTest::filesIn;
using ExportTest::readFile;
using Velmora::Test::LogWriter;

namespace {

constexpr uint64_t kMs = 10000;
const Bytes kRudderData{0xFF, 0xC2, 0x11, 0xFF, 0x7F, 0xFF, 0x7F, 0xFD};
const std::string kSentence = "$GPGLL,4916.45,N,12311.12,W,225444,A*31\r\n";

void putU32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

Bytes finished(Bytes b)
{
    b[1] = uint8_t(b.size() - 2);
    return b;
}

// An MDT control message of model 77: the response header, then the tail.
Bytes mdtControl(uint8_t messageId, const Bytes& tail)
{
    Bytes b{0xA9, 0, messageId, 1, 77, 0, 4, 3, 2, 1, 0, 0, 0, 0};
    b.insert(b.end(), tail.begin(), tail.end());
    return finished(b);
}

// One transfer of a sample set of 16-bit samples on channel 4 of ADC 0 (the
// export's file 1).
void addMdtTransfer(LogWriter& log, uint32_t samples)
{
    Bytes data;
    for (uint32_t i = 0; i < samples; ++i)
        data.insert(data.end(), {uint8_t(i), uint8_t(i >> 8)});
    Bytes start{7, 1, 200};
    putU32(start, uint32_t(data.size()));
    start.insert(start.end(), {0, 0});
    putU32(start, 4096); // a sample set
    putU32(start, 123456789);
    putU32(start, 0);
    putU32(start, samples);
    putU32(start, 250);
    putU32(start, 1234);
    putU32(start, 5000);
    putU32(start, 0);
    start.insert(start.end(), {0, uint8_t(-3), 16, 12, 4, 0, 2, 1});
    putU32(start, 0);
    log.ktfTag(mdtControl(0x00, start));
    for (size_t at = 0; at < data.size(); at += 200) {
        Bytes block{0xC0, 0, 7, 1};
        putU32(block, uint32_t(at));
        block.insert(block.end(), data.begin() + long(at), data.begin() + long(std::min(data.size(), at + 200)));
        log.ktfTag(finished(block));
    }
    Bytes end{7, 1};
    putU32(end, uint32_t(data.size()));
    putU32(end, 0);
    log.ktfTag(mdtControl(0x01, end));
}

class WriteFailureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogWriter log;
        log.timeTag(Velmora::Test::someFileTime);
        for (uint32_t i = 0; i < 60; ++i)
            log.timeTag(Velmora::Test::someFileTime + i * 100 * kMs)
                .ktfTag(Velmora::Test::ktf92({127250, 4, 255, 2}, kRudderData));
        for (int i = 0; i < 10; ++i)
            log.raw(kSentence);
        addMdtTransfer(log, 400);
        log.save(logPath);
        doc.setLogger(logger);
        doc.load(logPath.c_str(), {});
        doc.applyViewFilterFlags(ViewFilterFlags());
    }

    struct Case {
        const char* what;
        // Runs the export into the folder it is given.
        std::function<ExportOutcome(const std::string&)> run;
        std::vector<std::string> files; // what the export writes
        std::string failing;
        rlim_t limit;
    };

    // Every export, each with the file that a disk limit of its case stops.
    std::vector<Case> cases()
    {
        return {
            {"raw CSV, its NMEA 2000 file",
             [this](const std::string& f) { return exportAsCsv(doc, f + "/out.csv", nullptr); },
             {"out.n183.csv", "out.n2k.csv"}, "out.n2k.csv", 2000},
            // Few NMEA 2000 lines and many sentences: the new NMEA 2000 file is
            // whole, but it must not replace the earlier one alone.
            {"raw CSV, its NMEA 0183 side file",
             [this](const std::string& f) { return exportAsCsv(doc, f + "/out.csv", &nothing); },
             {"out.n183.csv", "out.n2k.csv"}, "out.n183.csv", 300},
            {"decoded CSV",
             [this](const std::string& f) { return exportAsDecodedCsv(doc, f + "/dec.csv", &rudder, {}, UnitPreferences(), {}); },
             {"dec.n2kdecoded.csv"}, "dec.n2kdecoded.csv", 1000},
            // The CSV must not replace the earlier one beside an earlier log
            // that does not describe it.
            {"decoded CSV, its diagnostic log",
             [this](const std::string& f) { return exportAsDecodedCsv(doc, f + "/dec.csv", &absent, logged, UnitPreferences(), {}); },
             {"dec.n2kdecoded.csv", "dec.n2kdecoded.log"}, "dec.n2kdecoded.log", 1000},
            {"decoded CSV roll-up, its diagnostic log",
             [this](const std::string& f) {
                 return exportAsDecodedCsv(doc, f + "/dec.csv", &absent, rolledUpAndLogged, UnitPreferences(), {});
             },
             {"dec.n2kdecoded.csv", "dec.n2kdecoded.log"}, "dec.n2kdecoded.log", 1000},
            {"CAN frame ASCII", [this](const std::string& f) { return exportAsCanFrameAscii(doc, f + "/can.txt", nullptr, {}); },
             {"can.txt"}, "can.txt", 1000},
            {"N2K ASCII", [this](const std::string& f) { return exportAsN2kAscii(doc, f + "/n2k.txt", nullptr, {}); },
             {"n2k.txt"}, "n2k.txt", 1000},
            {"MDT CSV", [this](const std::string& f) { return exportMdtAsCsv(doc, f + "/mdt"); }, {"mdt1.mdt.csv"},
             "mdt1.mdt.csv", 1000},
            {"re-export", [this](const std::string& f) { return exportAsTqr(doc, f + "/again.tqr", {}); }, {"again.tqr"},
             "again.tqr", 1000},
            {"merge",
             [this](const std::string& f) {
                 TxRxMergeJob job(logPath, logPath, f + "/pair.merged.tqr");
                 mergeTxRx(job, logger, {});
                 return job.outcome;
             },
             {"pair.merged.tqr"}, "pair.merged.tqr", 1000},
        };
    }

    static DecodedCsvOptions withLog(uint32_t rollUpSeconds)
    {
        DecodedCsvOptions options;
        options.diagnostic_log = true;
        options.rollup_seconds = rollUpSeconds;
        return options;
    }
    static PgnList absentPgns()
    {
        PgnList pgns;
        for (uint32_t pgn = 65280; pgn < 65480; ++pgn)
            pgns.push_back(pgn);
        return pgns;
    }

    const PgnList rudder{127250};
    const PgnList nothing{1};
    // PGNs the log does not hold: a long filter line makes the diagnostic log
    // the larger file, so that the new CSV is whole when the log fails.
    const PgnList absent = absentPgns();
    const DecodedCsvOptions logged = withLog(0);
    const DecodedCsvOptions rolledUpAndLogged = withLog(10);

    DocTest::ScratchDir dir;
    std::shared_ptr<Velmora::Test::RecordingLogger> logger = std::make_shared<Velmora::Test::RecordingLogger>();
    std::string logPath = dir.file("source.tqr");
    TQRDoc doc;
};

} // namespace

TEST_F(WriteFailureTest, AFailedWriteLeavesTheEarlierFilesAndNoPartialOne)
{
    int n = 0;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        const std::string folder = dir.file("case" + std::to_string(++n));
        std::filesystem::create_directory(folder);
        // Unlimited, each export writes more than the limit of its case.
        const ExportOutcome whole = c.run(folder);
        ASSERT_TRUE(whole.written());
        ASSERT_GT(std::filesystem::file_size(folder + "/" + c.failing), c.limit);
        std::vector<std::string> wholeBytes;
        for (const std::string& name : c.files)
            wholeBytes.push_back(readFile(folder + "/" + name));

        for (const std::string& name : c.files)
            Velmora::Test::writeFile(folder + "/" + name, Velmora::Test::bytesOf("earlier " + name + "\n"));
        logger->clear();
        ExportOutcome outcome;
        {
            ExportTest::FileSizeLimit limit(c.limit);
            ASSERT_TRUE(limit.active);
            outcome = c.run(folder);
        }
        EXPECT_EQ(outcome.result, ExportOutcome::Result::Failed);
        EXPECT_EQ(outcome.failedFile, folder + "/" + c.failing);
        EXPECT_EQ(outcome.reason, "File too large");
        EXPECT_TRUE(outcome.files.empty());
        bool logged = false;
        for (const auto& entry : logger->entries())
            logged |= entry.code < 0 && entry.text.find(folder + "/" + c.failing) != std::string::npos;
        EXPECT_TRUE(logged) << "no failure in the log";

        EXPECT_EQ(filesIn(folder), c.files) << "a temporary file was left";
        for (const std::string& name : c.files)
            EXPECT_EQ(readFile(folder + "/" + name), "earlier " + name + "\n") << name;

        // Once the disk has room again, every earlier file is replaced.
        logger->clear();
        EXPECT_TRUE(c.run(folder).written());
        EXPECT_EQ(filesIn(folder), c.files);
        for (size_t i = 0; i < c.files.size(); ++i)
            EXPECT_EQ(readFile(folder + "/" + c.files[i]), wholeBytes[i]) << c.files[i];
    }
}

// Whatever writes it, a replaced file keeps its permission bits, and a name
// that is a link is written through to its target, the link left a link.
TEST_F(WriteFailureTest, EveryWriteKeepsAFilesModeAndItsLinks)
{
    namespace fs = std::filesystem;
    int n = 0;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir.file("case" + std::to_string(++n));
        const fs::path targets = folder / "kept";
        fs::create_directories(targets);
        const ExportOutcome whole = c.run(folder.string());
        ASSERT_TRUE(whole.written());
        std::vector<std::string> wholeBytes;
        for (const std::string& name : c.files)
            wholeBytes.push_back(readFile(folder / name));

        for (const bool linked : {false, true}) {
            SCOPED_TRACE(linked ? "links to private files elsewhere" : "private files");
            for (const std::string& name : c.files) {
                fs::remove(folder / name);
                const fs::path file = linked ? targets / name : folder / name;
                Velmora::Test::writeFile(file, Velmora::Test::bytesOf("earlier\n"));
                fs::permissions(file, fs::perms(0600));
                if (linked)
                    fs::create_symlink(fs::path("kept") / name, folder / name);
            }
            EXPECT_TRUE(c.run(folder.string()).written());
            for (size_t i = 0; i < c.files.size(); ++i) {
                SCOPED_TRACE(c.files[i]);
                const fs::path file = linked ? targets / c.files[i] : folder / c.files[i];
                EXPECT_EQ(fs::is_symlink(folder / c.files[i]), linked);
                EXPECT_EQ(readFile(file), wholeBytes[i]);
                EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0600));
            }
            std::vector<std::string> inFolder = c.files;
            inFolder.push_back("kept");
            std::sort(inFolder.begin(), inFolder.end());
            EXPECT_EQ(filesIn(folder), inFolder) << "a temporary file was left";
            EXPECT_EQ(filesIn(targets), linked ? c.files : std::vector<std::string>{}) << "a temporary file was left";
        }
    }
}
