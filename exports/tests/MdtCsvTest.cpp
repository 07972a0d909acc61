/*
 * Builds MDT transfers by hand and checks what TQRDocExportMDTAsCSV writes from them. A transfer
 * is a start control message carrying a sample-set description, 200-byte data blocks indexed by
 * byte offset, and an end control message. MdtCsvTest adds these as document elements, calls
 * done(), then run() exports and passes the outcome to report(), which logs it and returns
 * success. Each sample set becomes one CSV line in a file picked from its ADC and channel, named
 * base + number + ".mdt.csv". The tests cover sample decoding, transfer errors written as lines,
 * oversized claims, aborts, write failures, the per-file line limit and the exportMdtAsCsv front
 * end.
 */
#include <gtest/gtest.h>

#include "exports/DocumentExports.h"
#include "exports/TQRDocExportMDTAsCSV.h"
#include "exports/tests/ExportTestSupport.h"
#include "protocol/core/DesktopErr.h"

using namespace Velmora;
using ExportTest::Bytes;
using ExportTest::readFile;
using Velmora::Test::LogEntry;

namespace {

// Little-endian, low byte first: putU16(b, 0x1234) appends 0x34 then 0x12.
void putU16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void putU32(Bytes& b, uint32_t v)
{
    // The low 16 bits go first, so the whole 32-bit value stays little-endian.
    putU16(b, v);
    putU16(b, v >> 16);
}

// The sample-set description that follows the structure-variant id.
struct SampleSet {
    // The start_time column shows 12346, the 12345.6789 ms rounded.
    uint64_t startTime = 123456789; // ticks: 12345.6789 ms
    uint32_t samplesTotal = 3;
    uint32_t samplePeriod = 250;
    // With exponent -3 these become range_min 1.234 and range_max -5 in the lines.
    int32_t rangeMin = 1234;
    int32_t rangeMax = -5000;
    // Units 0 is shown as Volts; 1, 2 and 3 are shown as Amps, Ohms and Hz, and 9 as Unknown(9).
    uint8_t units = 0;
    int8_t exponent = -3;
    uint8_t dataBits = 16;
    uint8_t sampleBits = 12;
    uint8_t channel = 4;
    uint8_t adc = 0;
    uint8_t mux = 2;
    uint8_t ifeed = 1;

    // Forty bytes: the start time as two little-endian words, samplesTotal, samplePeriod, both
    // range ends, one ignored word, eight one-byte fields from units to ifeed, and a second
    // ignored word. Signed values go in as their 32-bit two's-complement patterns.
    Bytes bytes() const
    {
        Bytes b;
        putU32(b, uint32_t(startTime));
        putU32(b, uint32_t(startTime >> 32));
        putU32(b, samplesTotal);
        putU32(b, samplePeriod);
        putU32(b, uint32_t(rangeMin));
        putU32(b, uint32_t(rangeMax));
        putU32(b, 0xDEADBEEF); // not read
        b.insert(b.end(), {units, uint8_t(exponent), dataBits, sampleBits, channel, adc, mux, ifeed});
        putU32(b, 0xDEADBEEF); // not read
        return b;
    }
};

// The 14-byte response header of an MDT control message.
Bytes controlHead(uint8_t messageId, uint16_t model)
{
    // Byte 1 is a length placeholder that finish() fills in. Serial and error add eight bytes to
    // these six, 14 in all.
    Bytes b{0xA9, 0, messageId, 1};
    putU16(b, model);
    putU32(b, 0x01020304); // serial
    putU32(b, 0);          // error
    return b;
}

Bytes finish(Bytes b)
{
    // The length counts everything after the first two bytes: a block with 2 data bytes is 10
    // bytes long, so byte 1 becomes 8. The cast keeps only the low byte.
    b[1] = uint8_t(b.size() - 2);
    return b;
}

Bytes startOf(uint8_t transfer, uint8_t channel, uint32_t totalBytes, uint32_t variant, const Bytes& description,
              uint16_t model = 77)
{
    // Message id 0x00. Then come the transfer, the channel, a byte 200, the announced total bytes,
    // two zero bytes, the structure variant and the description.
    Bytes b = controlHead(0x00, model);
    b.insert(b.end(), {transfer, channel, 200});
    putU32(b, totalBytes);
    b.insert(b.end(), {0x00, 0x00});
    putU32(b, variant);
    b.insert(b.end(), description.begin(), description.end());
    return finish(b);
}

Bytes blockOf(uint8_t transfer, uint8_t channel, uint32_t index, const Bytes& data)
{
    // The index is the block's byte offset within the transfer, as addTransfer passes it.
    Bytes b{0xC0, 0, transfer, channel};
    putU32(b, index);
    b.insert(b.end(), data.begin(), data.end());
    return finish(b);
}

Bytes endOf(uint8_t transfer, uint8_t channel, uint32_t totalBytes)
{
    // Message id 0x01, carrying the total that the end claims; the errors test gives a wrong total
    // here.
    Bytes b = controlHead(0x01, 77);
    b.insert(b.end(), {transfer, channel});
    putU32(b, totalBytes);
    putU32(b, 0); // CRC, not checked
    return finish(b);
}

const std::string kHeader = "Line,data_type,model_id,start_time,channel_id,channel_name,sample_period,samples_total,"
                            "range_min,range_max,range_offset,range_units,data_bit_size,sample_bit_size,hw_adc_id,"
                            "hw_mux_id,ifeed\r\n";

class MdtCsvTest : public ExportTest::DocFixture {
protected:
    // A whole transfer of one sample set with the given data.
    void addTransfer(uint8_t transfer, const SampleSet& set, const Bytes& data, uint32_t variant = 4096)
    {
        // All of a transfer's elements share one ms. The data is cut into 200-byte blocks indexed
        // by offset, so 5000 bytes give 25 blocks at 0, 200 … 4800. ms then steps by 10 for the
        // next transfer.
        add(MV_MDTCTL, startOf(transfer, 1, uint32_t(data.size()), variant, set.bytes()), ms);
        for (size_t at = 0; at < data.size(); at += 200) {
            const Bytes slice(data.begin() + long(at), data.begin() + long(std::min(data.size(), at + 200)));
            add(MV_MDTDATA, blockOf(transfer, 1, uint32_t(at), slice), ms);
        }
        add(MV_MDTCTL, endOf(transfer, 1, uint32_t(data.size())), ms);
        ms += 10;
    }

    bool run(const std::string& base)
    {
        TQRDocExportMDTAsCSV exporter(base, doc.begin(), doc.end());
        // exportDocument's return value is ignored; run returns what report() gives back.
        exporter.exportDocument();
        return exporter.report(logger);
    }

    uint32_t ms = 0;
};

} // namespace

TEST_F(MdtCsvTest, OneSampleSetGivesOneLineInItsFile)
{
    // Three 16-bit little-endian samples: 01 00 is 1, FF FF is 65535, and 34 12 is 4660.
    addTransfer(3, SampleSet{}, {0x01, 0x00, 0xFF, 0xFF, 0x34, 0x12});
    done();
    const std::string base = dir.file("run.csv");
    EXPECT_TRUE(run(base));
    // Channel 4 on ADC 0 goes to file 1; the name keeps its extension.
    EXPECT_EQ(readFile(base + "1.mdt.csv"),
              kHeader + "1,MDTSamples,77,12346,4,ChannelsZNQ1::CHAN_TACH1,250,3,1.234,-5,0,Volts,16,12,0,2,1,"
                        "1,65535,4660,\r\n");
    // Only one file exists: numbers with no sample sets get no file.
    EXPECT_EQ(ExportTest::filesIn(dir.dir), (std::vector<std::string>{"run.csv1.mdt.csv"}));
    EXPECT_EQ(logger->entries(), (std::vector<LogEntry>{{0, "Exported 1 lines to " + base + "1.mdt.csv"}}));
}

TEST_F(MdtCsvTest, FileNumbersFollowTheAdcAndChannel)
{
    struct Case {
        uint8_t adc;
        uint8_t channel;
        uint64_t file;
    } cases[] = {{1, 9, 2}, {1, 4, 2}, {0, 4, 1}, {0, 5, 1}, {0, 6, 0}, {3, 4, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        SampleSet set;
        set.adc = c.adc;
        set.channel = c.channel;
        // fileNumberOf is static and reads the description bytes directly through MdtSampleHeader,
        // with no transfer needed.
        EXPECT_EQ(TQRDocExportMDTAsCSV::fileNumberOf(MdtSampleHeader(set.bytes().data())), c.file)
            << int(c.adc) << "/" << int(c.channel);
    }
}

TEST_F(MdtCsvTest, SampleWidthsUnitsAndTheSampleCap)
{
    SampleSet wide;
    wide.dataBits = 32;
    wide.samplesTotal = 2;
    wide.units = 3;
    wide.exponent = 2;
    wide.rangeMin = -7;
    wide.rangeMax = 123456789;
    wide.channel = 0;
    // 32-bit samples are read unsigned: 0x12345678 is 305419896 and 0xFFFFFFFF is 4294967295.
    // rangeMin -7 with exponent 2 gives -700, and rangeMax 123456789e2 prints with six significant
    // digits as 1.23457e+10.
    addTransfer(1, wide, {0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF});

    SampleSet many; // 5000 samples announced, 1000 written
    many.dataBits = 8;
    many.samplesTotal = 5000;
    many.units = 9;
    many.channel = 0;
    Bytes bytes(5000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    // Only 1000 of the 5000 announced samples are written, with values i % 256.
    addTransfer(2, many, bytes);

    SampleSet odd; // no sample width that can be read
    odd.dataBits = 12;
    odd.channel = 0;
    odd.units = 1;
    // With 12-bit data the line ends after ifeed, with no sample values.
    addTransfer(3, odd, {1, 2, 3});

    SampleSet shortData; // more samples announced than the data holds
    shortData.dataBits = 16;
    shortData.samplesTotal = 3;
    shortData.channel = 0;
    shortData.units = 2;
    // Three bytes for three 16-bit samples: 01 02 gives 513, the lone 03 gives 3, and the third
    // sample is 0.
    addTransfer(4, shortData, {0x01, 0x02, 0x03});
    done();

    const std::string base = dir.file("sets");
    EXPECT_TRUE(run(base));
    std::string manyValues;
    for (int i = 0; i < 1000; ++i)
        manyValues += std::to_string(i % 256) + ",";
    EXPECT_EQ(readFile(base + "0.mdt.csv"),
              kHeader +
                  "1,MDTSamples,77,12346,0,ChannelsZNQ1::CHAN_VIN,250,2,-700,1.23457e+10,0,Hz,32,12,0,2,1,"
                  "305419896,4294967295,\r\n"
                  "2,MDTSamples,77,12346,0,ChannelsZNQ1::CHAN_VIN,250,5000,1.234,-5,0,Unknown(9),8,12,0,2,1," +
                  manyValues + "\r\n"
                  "3,MDTSamples,77,12346,0,ChannelsZNQ1::CHAN_VIN,250,3,1.234,-5,0,Amps,12,12,0,2,1,\r\n"
                  "4,MDTSamples,77,12346,0,ChannelsZNQ1::CHAN_VIN,250,3,1.234,-5,0,Ohms,16,12,0,2,1,513,3,0,\r\n");
}

TEST_F(MdtCsvTest, TransferErrorsBecomeErrorLinesInEveryOpenFile)
{
    // An error before any file is open leaves no trace.
    add(MV_MDTCTL, endOf(9, 1, 0), 0);
    SampleSet tach;
    addTransfer(1, tach, {1, 0});
    SampleSet adc1;
    adc1.adc = 1;
    // ADC 1 means file 2, so two files are open when the errors come, and each error line goes
    // into both.
    addTransfer(2, adc1, {2, 0});
    // An unknown transfer, then a block whose channel is not its transfer's.
    add(MV_MDTCTL, endOf(9, 1, 0), 100);
    add(MV_MDTCTL, startOf(5, 1, 2, 4096, tach.bytes()), 100);
    add(MV_MDTDATA, blockOf(5, 2, 0, {1, 2}), 100);
    // A block that runs past the end of its data, so too many bytes received;
    // then an end that states the wrong total.
    add(MV_MDTDATA, blockOf(5, 1, 0, {1, 2, 3}), 100);
    add(MV_MDTCTL, endOf(5, 1, 2), 100);
    add(MV_MDTCTL, startOf(6, 1, 2, 4096, tach.bytes()), 100);
    add(MV_MDTDATA, blockOf(6, 1, 0, {1, 2}), 100);
    add(MV_MDTCTL, endOf(6, 1, 3), 100);
    // A block past the end of its transfer's data.
    add(MV_MDTCTL, startOf(7, 1, 2, 4096, tach.bytes()), 100);
    add(MV_MDTDATA, blockOf(7, 1, 1, {1, 2}), 100);
    addTransfer(8, tach, {3, 0});
    done();

    const std::string base = dir.file("err");
    EXPECT_TRUE(run(base));
    const std::string errors = ",MDTError,,,,,,,,,,ES25_TransferIDDoesNotMatch,,,,,\r\n"
                               ",MDTError,,,,,,,,,,ES25_ChannelIDDoesNotMatch,,,,,\r\n"
                               ",MDTError,,,,,,,,,,ErrorCode_-1396,,,,,\r\n"
                               ",MDTError,,,,,,,,,,ES25_BadTransferredDataSize,,,,,\r\n"
                               ",MDTError,,,,,,,,,,ES25_BadEOTMDTDataSize,,,,,\r\n"
                               ",MDTError,,,,,,,,,,ErrorCode_-1396,,,,,\r\n";
    const std::string line = ",MDTSamples,77,12346,4,ChannelsZNQ1::CHAN_TACH1,250,3,1.234,-5,0,Volts,16,12,";
    // Error lines leave the Line column empty but still count: file 1 holds 1 + 6 + 1 = 8 lines,
    // file 2 holds 1 + 6 = 7.
    EXPECT_EQ(readFile(base + "1.mdt.csv"), kHeader + "1" + line + "0,2,1,1,0,0,\r\n" + errors + "8" + line +
                                                "0,2,1,3,0,0,\r\n");
    EXPECT_EQ(readFile(base + "2.mdt.csv"), kHeader + "1" + line + "1,2,1,2,0,0,\r\n" + errors);
    EXPECT_EQ(logger->entries(), (std::vector<LogEntry>{{0, "Exported 8 lines to " + base + "1.mdt.csv"},
                                                        {0, "Exported 7 lines to " + base + "2.mdt.csv"}}));
}

// A start message may claim any size; the export holds no more than the data
// blocks of the log can fill, so a claim beyond them gets no storage.
TEST_F(MdtCsvTest, ATransferLargerThanTheLogsDataGetsNoStorage)
{
    addTransfer(1, SampleSet{}, {1, 0, 2, 0, 3, 0});
    // 16u << 20 announces 16 MiB while only 2 bytes of blocks follow.
    add(MV_MDTCTL, startOf(5, 1, 16u << 20, 4096, SampleSet{}.bytes()), 100);
    add(MV_MDTDATA, blockOf(5, 1, 0, {1, 2}), 100);
    done();

    const std::string base = dir.file("claim");
    EXPECT_TRUE(run(base));
    // After the normal transfer's line, the claimed transfer gives two error lines and no sample
    // line.
    EXPECT_EQ(readFile(base + "1.mdt.csv"),
              kHeader + "1,MDTSamples,77,12346,4,ChannelsZNQ1::CHAN_TACH1,250,3,1.234,-5,0,Volts,16,12,0,2,1,"
                        "1,2,3,\r\n"
                        ",MDTError,,,,,,,,,,ErrorCode_-1398,,,,,\r\n"
                        ",MDTError,,,,,,,,,,ErrorCode_-1398,,,,,\r\n");
}

TEST_F(MdtCsvTest, SetsThatCannotBeWrittenAbortTheExport)
{
    // Another structure variant, and a sample set whose description is cut short.
    addTransfer(1, SampleSet{}, {1, 0}, 4095);
    const Bytes whole = SampleSet{}.bytes();
    // Only the first 10 of the description's 40 bytes.
    const Bytes cut(whole.begin(), whole.begin() + 10);
    add(MV_MDTCTL, startOf(2, 1, 2, 4096, cut), 50);
    add(MV_MDTDATA, blockOf(2, 1, 0, {1, 0}), 50);
    add(MV_MDTCTL, endOf(2, 1, 2), 50);
    done();
    // With these two sets the export returns false, logs only "Export aborted" and leaves no file.
    EXPECT_FALSE(run(dir.file("none")));
    EXPECT_EQ(logger->entries(), (std::vector<LogEntry>{{0, "Export aborted"}}));
    EXPECT_TRUE(ExportTest::filesIn(dir.dir).empty());
}

TEST_F(MdtCsvTest, AFileThatCannotBeCreatedOrWrittenIsAFailure)
{
    addTransfer(1, SampleSet{}, {1, 0});
    done();
    const std::string missing = dir.file("missing/run");
    EXPECT_FALSE(run(missing));
    EXPECT_EQ(logger->entries(), (std::vector<LogEntry>{
                                     {ErrCode::CouldNotOpen, "Failed to open export file: " + missing + "1.mdt.csv"},
                                     {0, "Export aborted"}}));

    logger->clear();
    const std::string base = dir.file("full");
    {
        // The header alone is longer than 100 bytes, so writing the file fails; the assert stops
        // the test if the limit could not be set.
        ExportTest::FileSizeLimit limit(100);
        ASSERT_TRUE(limit.active);
        EXPECT_FALSE(run(base));
    }
    EXPECT_EQ(logger->entries(), (std::vector<LogEntry>{
                                     {ErrCode::Generic, "Failed to write export file: " + base + "1.mdt.csv"},
                                     {0, "Export aborted"}}));
    // Neither failure leaves a file behind.
    EXPECT_TRUE(ExportTest::filesIn(dir.dir).empty());
}

namespace {
class LimitedExport : public TQRDocExportMDTAsCSV {
public:
    LimitedExport(std::string base, TQRDoc::iterator b, TQRDoc::iterator e, uint64_t lines)
        : TQRDocExportMDTAsCSV(std::move(base), b, e)
    {
        // maxLinesPerFile is a member reachable from a subclass; it is set after the base
        // constructor has run.
        maxLinesPerFile = lines;
    }
};
} // namespace

TEST_F(MdtCsvTest, AFullFileIsAWarning)
{
    // Four transfers of {t, 0} with 3 samples each, so every line's first sample is its transfer
    // id.
    for (uint8_t t = 1; t <= 4; ++t)
        addTransfer(t, SampleSet{}, {t, 0});
    done();
    const std::string base = dir.file("limit");
    LimitedExport exporter(base, doc.begin(), doc.end(), 2);
    exporter.exportDocument();
    EXPECT_TRUE(exporter.report(logger));
    // The first three sets (each transfer's first sample is its id), then
    // none: a file takes more until it holds more than its limit.
    const std::string set = ",MDTSamples,77,12346,4,ChannelsZNQ1::CHAN_TACH1,250,3,1.234,-5,0,Volts,16,12,0,2,1,";
    // The fourth set is dropped. A level-1 warning names the full file before the usual summary.
    EXPECT_EQ(readFile(base + "1.mdt.csv"),
              kHeader + "1" + set + "1,0,0,\r\n" + "2" + set + "2,0,0,\r\n" + "3" + set + "3,0,0,\r\n");
    EXPECT_EQ(logger->entries(),
              (std::vector<LogEntry>{
                  {1, "MDT export: " + base + "1.mdt.csv is full at 3 lines; later sample sets were not exported"},
                  {0, "Exported 3 lines to " + base + "1.mdt.csv"}}));
}

TEST_F(MdtCsvTest, TheFrontEndNeedsMdtData)
{
    add(MV_N2K, Velmora::Test::ktf92({127250, 4, 255, 2}, {1, 2, 3}), 0);
    done();
    // The first call fails because the document holds only NMEA 2000; the second fails for lack of
    // a name. The entries come in that order.
    EXPECT_FALSE(exportMdtAsCsv(doc, dir.file("x")));
    EXPECT_FALSE(exportMdtAsCsv(doc, ""));
    EXPECT_EQ(logger->entries(), (std::vector<LogEntry>{{0, "Export cancelled - no MDT data in document"},
                                                        {0, "Export cancelled - no file name given"}}));
    EXPECT_TRUE(ExportTest::filesIn(dir.dir).empty());
}

TEST_F(MdtCsvTest, AFileReadFromDiskExportsThroughTheFrontEnd)
{
    // The same transfer as logged: frame tags that the reader sorts as MDT kinds.
    SampleSet set;
    Velmora::Test::LogWriter log;
    // Blocks at offsets 0 and 4 fill the 6 announced bytes, giving samples 1, 2 and 3.
    log.timeTag(Velmora::Test::someFileTime)
        .ktfTag(startOf(4, 1, 6, 4096, set.bytes()))
        .ktfTag(blockOf(4, 1, 0, {0x01, 0x00, 0x02, 0x00}))
        .ktfTag(blockOf(4, 1, 4, {0x03, 0x00}))
        .ktfTag(endOf(4, 1, 6));
    const std::string path = dir.file("mdt.tqr");
    log.save(path);
    TQRDoc loaded;
    // Clearing the logger after loading leaves only the export's entries to compare.
    loaded.setLogger(logger);
    loaded.load(path.c_str(), {});
    loaded.applyViewFilterFlags(ViewFilterFlags());
    logger->clear();

    const std::string base = dir.file("mdt-out");
    EXPECT_TRUE(exportMdtAsCsv(loaded, base));
    EXPECT_EQ(readFile(base + "1.mdt.csv"),
              kHeader + "1,MDTSamples,77,12346,4,ChannelsZNQ1::CHAN_TACH1,250,3,1.234,-5,0,Volts,16,12,0,2,1,1,2,3,\r\n");
    // The four MDT messages are the start, the two blocks and the end.
    EXPECT_EQ(logger->entries(), (std::vector<LogEntry>{{0, "Exporting MDT data (4 MDT messages)"},
                                                        {0, "Exported 1 lines to " + base + "1.mdt.csv"}}));
}
