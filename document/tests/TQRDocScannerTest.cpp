/*
 * Tests for TQRDocScanner, which rewrites an escaped TQR byte buffer in place into its unescaped
 * bytes, a list of raw and tag segments, and a set of counters. Most tests build a file, often
 * with LogWriter, copy it into a NUL-terminated buffer through scanBytes, scan it, and compare the
 * segments, the unescaped prefix and the counters either with a table of expected values or with
 * modelScan, a byte-at-a-time reference. The robustness tests send truncations, random bytes and
 * lengths near internal block sizes through expectSameAsModel. Other tests check the log lines,
 * the tag type names, the allocation count, the size limit and scanning a TQRDoc's own buffer.
 */
#include "document/TQRDocScanner.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "document/TQRDoc.h"
#include "protocol/core/DesktopErr.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LogWriter.h"
#include "tests/support/RecordingLogger.h"

using namespace Velmora;
using Velmora::Test::Bytes;
using Velmora::Test::LogWriter;
using Velmora::Test::RecordingLogger;

namespace {

// A plain, comparable copy of one segment, with offset and length into the unescaped bytes; the
// defaulted == lets gtest compare whole vectors of them.
struct Seg {
    uint32_t offset;
    uint32_t length;
    bool isTag;
    bool operator==(const Seg&) const = default;
};

// Lets gtest print a mismatched segment, for example tag{0,9} for a nine-byte tag at the start.
std::ostream& operator<<(std::ostream& os, const Seg& s)
{
    return os << (s.isTag ? "tag{" : "raw{") << s.offset << "," << s.length << "}";
}

// Only an isTag value of exactly 1 becomes a tag here, so the comparison sees any other stored
// value as raw.
std::vector<Seg> segsOf(const TQRDocScanner& scanner)
{
    std::vector<Seg> out;
    for (const TQRSegment& s : scanner.segments())
        out.push_back(Seg{s.offset, s.length, s.isTag == 1});
    return out;
}

// The file buffer as the document holds it: the bytes, then a NUL.
struct ScanResult {
    Bytes buffer;
    TQRDocScanner scanner;
    RecordingLogger log;
    // The scan overwrites the buffer from its start, so the unescaped result is only the first
    // finalSize bytes; anything after that is leftover input.
    Bytes unescaped() const
    {
        return Bytes(buffer.begin(), buffer.begin() + static_cast<long>(scanner.counts().finalSize));
    }
};

// The appended NUL is not counted in the size given to scan, so expectSameAsModel can check that
// the scanner never writes past the file.
std::unique_ptr<ScanResult> scanBytes(const Bytes& file)
{
    auto r = std::make_unique<ScanResult>();
    r->buffer = file;
    r->buffer.push_back(0);
    r->scanner.scan(r->buffer.data(), file.size(), r->log, "test.tqr");
    return r;
}

// The scan, one byte at a time, exactly as the file format reads: the
// scanner's faster moves must give the same bytes, segments and counts.
struct ModelScan {
    Bytes unescaped;
    std::vector<Seg> segments;
    TQRScanCounts counts;
};

// State: pending means the previous byte was an unpaired escape 0x1B; open means a tag start was
// seen and not yet closed; s is where the current segment begins in the output. Pairs: 1B 1B gives
// a literal 1B, 1B 01 starts a tag, 1B 0A ends one, and any other second byte drops the pair.
ModelScan modelScan(const Bytes& in)
{
    ModelScan m;
    bool pending = false;
    bool open = false;
    size_t s = 0;
    for (uint8_t b : in) {
        // A byte outside a pair is copied, but an escape is held back until the next byte decides
        // what it means.
        if (!pending) {
            if (b == 0x1B)
                pending = true;
            else
                m.unescaped.push_back(b);
            continue;
        }
        pending = false;
        // w is where the pair would land in the output, so it is the boundary for any segment the
        // pair closes.
        const size_t w = m.unescaped.size();
        if (b == 0x1B) {
            m.unescaped.push_back(0x1B);
            ++m.counts.doubleEscapes;
        } else if (b == 0x01) {
            // The raw run before a tag start is emitted only when it is non-empty, so adjacent
            // tags get no empty raw segment between them. A second start while a tag is open turns
            // the first tag's bytes into raw: in reopenedTagAbandonsTheFirst, 07 41 becomes raw
            // {0,2}.
            if (s != w) {
                m.segments.push_back(Seg{uint32_t(s), uint32_t(w - s), false});
                ++m.counts.rawSegments;
            }
            s = w;
            open = true;
        } else if (b == 0x0A) {
            // A close with no open tag is dropped and s stays put, so the bytes around it stay one
            // raw run: 41 1B 0A 42 gives raw {0,2}.
            if (open) {
                m.segments.push_back(Seg{uint32_t(s), uint32_t(w - s), true});
                ++m.counts.tags;
                // The type is the tag's first unescaped byte: 1 counts as version, 3 as time and 7
                // as frame. An empty tag has no type byte and adds to none of these counts.
                if (w > s) {
                    m.counts.versionTags += m.unescaped[s] == 1;
                    m.counts.timeTags += m.unescaped[s] == 3;
                    m.counts.frameTags += m.unescaped[s] == 7;
                }
                s = w;
            }
            open = false;
        } else {
            // Both bytes of an unknown pair are discarded, not only the escape.
            ++m.counts.invalidEscapes;
        }
    }
    // Whatever follows s becomes one final raw segment, and this includes a tag that was opened
    // but never closed. A lone escape at the very end is still pending here and is lost.
    if (s < m.unescaped.size()) {
        m.segments.push_back(Seg{uint32_t(s), uint32_t(m.unescaped.size() - s), false});
        ++m.counts.rawSegments;
    }
    m.counts.inputSize = in.size();
    m.counts.finalSize = m.unescaped.size();
    return m;
}

// The bytes and segments use ASSERT so that a broken framing stops before the counter checks
// repeat the same failure.
void expectSameAsModel(const Bytes& file)
{
    const ModelScan m = modelScan(file);
    auto r = scanBytes(file);
    ASSERT_EQ(r->unescaped(), m.unescaped);
    ASSERT_EQ(segsOf(r->scanner), m.segments);
    const TQRScanCounts& c = r->scanner.counts();
    EXPECT_EQ(c.finalSize, m.counts.finalSize);
    EXPECT_EQ(c.doubleEscapes, m.counts.doubleEscapes);
    EXPECT_EQ(c.invalidEscapes, m.counts.invalidEscapes);
    EXPECT_EQ(c.versionTags, m.counts.versionTags);
    EXPECT_EQ(c.timeTags, m.counts.timeTags);
    EXPECT_EQ(c.frameTags, m.counts.frameTags);
    EXPECT_EQ(c.tags, m.counts.tags);
    EXPECT_EQ(c.rawSegments, m.counts.rawSegments);
    // The NUL after the file is never touched.
    EXPECT_EQ(r->buffer.back(), 0);
}

// One row of the table; the counters default to zero, so each row lists only the non-zero ones, in
// the order doubleEscapes, invalidEscapes, tags, timeTags.
struct ScanCase {
    const char* name;
    Bytes input;
    std::vector<Seg> segments;
    Bytes unescaped;
    size_t doubleEscapes = 0;
    size_t invalidEscapes = 0;
    size_t tags = 0;
    size_t timeTags = 0;
};

// Prints a case by its name instead of by its bytes when a check fails.
void PrintTo(const ScanCase& c, std::ostream* os)
{
    *os << c.name;
}

class ScannerCases : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScannerCases, GivesSegmentsBytesAndCounts)
{
    const ScanCase& c = GetParam();
    auto r = scanBytes(c.input);
    EXPECT_EQ(segsOf(r->scanner), c.segments);
    EXPECT_EQ(r->unescaped(), c.unescaped);
    const TQRScanCounts& n = r->scanner.counts();
    EXPECT_EQ(n.doubleEscapes, c.doubleEscapes);
    EXPECT_EQ(n.invalidEscapes, c.invalidEscapes);
    EXPECT_EQ(n.tags, c.tags);
    EXPECT_EQ(n.timeTags, c.timeTags);
    EXPECT_EQ(n.inputSize, c.input.size());
    EXPECT_EQ(n.finalSize, c.unescaped.size());
    // Each segment is either raw or a tag, so the two counters must add up to the length of the
    // list.
    EXPECT_EQ(n.rawSegments + n.tags, r->scanner.segments().size());
}

// The eight payload bytes of the time tag in the timeTag case.
const Bytes time8{0x00, 0x40, 0x3A, 0x5D, 0x6F, 0x3C, 0xDA, 0x01};

// Trace of rawTagRaw: 41 goes to offset 0; 1B 01 closes raw {0,1} and opens a tag at 1; 05 00 land
// at 1 and 2; 1B 0A closes tag {1,2}; 42 forms the tail raw {3,1}. The lambda uses each name as
// the test name.
INSTANTIATE_TEST_SUITE_P(
    Scanner, ScannerCases,
    ::testing::Values(
        ScanCase{"empty", {}, {}, {}},
        ScanCase{"doubledEscape", {0x41, 0x42, 0x1B, 0x1B, 0x43}, {{0, 4, false}}, {0x41, 0x42, 0x1B, 0x43}, 1},
        ScanCase{"timeTag",
                 Velmora::Test::concat({{0x1B, 0x01, 0x03}, time8, {0x1B, 0x0A}}),
                 {{0, 9, true}},
                 Velmora::Test::concat({{0x03}, time8}),
                 0, 0, 1, 1},
        ScanCase{"rawTagRaw", {0x41, 0x1B, 0x01, 0x05, 0x00, 0x1B, 0x0A, 0x42},
                 {{0, 1, false}, {1, 2, true}, {3, 1, false}}, {0x41, 0x05, 0x00, 0x42}, 0, 0, 1},
        ScanCase{"unterminatedTagIsData", {0x1B, 0x01, 0x01, 0xEA, 0x03, 0x00, 0x00},
                 {{0, 5, false}}, {0x01, 0xEA, 0x03, 0x00, 0x00}},
        ScanCase{"reopenedTagAbandonsTheFirst",
                 {0x1B, 0x01, 0x07, 0x41, 0x1B, 0x01, 0x05, 0x01, 0x1B, 0x0A},
                 {{0, 2, false}, {2, 2, true}}, {0x07, 0x41, 0x05, 0x01}, 0, 0, 1},
        ScanCase{"strayCloseDropped", {0x41, 0x1B, 0x0A, 0x42}, {{0, 2, false}}, {0x41, 0x42}},
        ScanCase{"invalidEscapeDropped", {0x41, 0x1B, 0x58, 0x42}, {{0, 2, false}}, {0x41, 0x42}, 0, 1},
        ScanCase{"finalLoneEscapeDropped", {0x41, 0x42, 0x1B}, {{0, 2, false}}, {0x41, 0x42}},
        ScanCase{"onlyLoneEscape", {0x1B}, {}, {}},
        ScanCase{"emptyTag", {0x1B, 0x01, 0x1B, 0x0A}, {{0, 0, true}}, {}, 0, 0, 1},
        ScanCase{"escapedPayloadAndPlainLineFeed",
                 {0x1B, 0x01, 0x02, 0x1B, 0x1B, 0x0A, 0x01, 0x1B, 0x0A, 0x43},
                 {{0, 4, true}, {4, 1, false}}, {0x02, 0x1B, 0x0A, 0x01, 0x43}, 1, 0, 1},
        ScanCase{"closeAfterCloseDropped", {0x1B, 0x01, 0x05, 0x00, 0x1B, 0x0A, 0x1B, 0x0A},
                 {{0, 2, true}}, {0x05, 0x00}, 0, 0, 1},
        ScanCase{"adjacentTagsNoRawBetween",
                 {0x1B, 0x01, 0x05, 0x01, 0x1B, 0x0A, 0x1B, 0x01, 0x05, 0x00, 0x1B, 0x0A},
                 {{0, 2, true}, {2, 2, true}}, {0x05, 0x01, 0x05, 0x00}, 0, 0, 2}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

// tagType gives 0 for a raw segment and for a tag whose type byte is 0; the payload excludes the
// type byte, so the version tag's payload is exactly the four bytes below.
TEST(Scanner, TagTypeAndPayload)
{
    const Bytes payload{0xEA, 0x03, 0x00, 0x00};
    auto r = scanBytes(LogWriter().raw("xy").version().tag(0, {}).bytes());
    const auto& segs = r->scanner.segments();
    ASSERT_EQ(segs.size(), 3u);
    const uint8_t* buf = r->buffer.data();
    EXPECT_EQ(segs[0].tagType(buf), 0u);   // raw
    EXPECT_EQ(segs[1].tagType(buf), 1u);
    EXPECT_EQ(Bytes(segs[1].payload(buf), segs[1].payload(buf) + segs[1].payloadLength()), payload);
    EXPECT_EQ(segs[2].tagType(buf), 0u);   // type byte 0
    EXPECT_EQ(segs[2].payloadLength(), 0u);
    EXPECT_EQ(r->scanner.counts().versionTags, 1u);
}

// Types 0 to 5 and 7 have names; 6, 8, 255 and larger values all map to "Unknown".
TEST(Scanner, TagTypeNames)
{
    const std::vector<std::pair<uint32_t, std::string>> names{
        {0, "None"},  {1, "Version"},         {2, "Description"}, {3, "TimeUTC"},
        {4, "ElementType"}, {5, "DirectionMarker"}, {6, "Unknown"}, {7, "KTFFrame"},
        {8, "Unknown"}, {255, "Unknown"}, {0x1000, "Unknown"}};
    for (const auto& [type, name] : names)
        EXPECT_EQ(tagTypeName(type), name) << type;
}

// Even with no segments, the header and every counter line are logged, each counter as zero.
TEST(Scanner, EmptyBufferLogsNoElementsAndZeroCounts)
{
    auto r = scanBytes({});
    EXPECT_TRUE(r->scanner.segments().empty());
    const std::vector<Velmora::Test::LogEntry> expected{
        {13, "Parsing TQR document 'test.tqr'"},
        {1, "No TQR elements found in document"},
        {0, "Starting size = 0 bytes"},
        {0, "Final size = 0 bytes"},
        {0, "TQR double escapes = 0 "},
        {0, "TQR unknown escape codes = 0 "},
        {0, "TQR version tags = 0 "},
        {0, "TQR time tags = 0 "},
        {0, "TQR ktf frame tags = 0 "},
        {0, "TQR elements = 0 "},
        {0, "Non-TQR elements = 0 "},
        {0, "Total elements = 0 "},
    };
    EXPECT_EQ(r->log.entries(), expected);
}

// Worked offsets: the raw 41 1B unescapes to 2 bytes (0–2, one doubled escape), the version tag to
// 5 (2–7), the time tag to 9 (7–16), the ktf tag to 3 (16–19) and "tail" to 4 (19–23). The
// verbatim 1B 58 is an unknown pair and is dropped, so the final size is 23 while the starting
// size is the written length.
TEST(Scanner, LogsSegmentLinesAndCounters)
{
    LogWriter w;
    w.raw(Bytes{0x41, 0x1B}).version().timeTag(Velmora::Test::someFileTime)
        .ktfTag({0x9D, 0x00}).raw("tail").verbatim({0x1B, 0x58});
    auto r = scanBytes(w.bytes());
    const std::vector<Velmora::Test::LogEntry> expected{
        {13, "Parsing TQR document 'test.tqr'"},
        {1, "Document elements:"},
        {19, "  Non-TQR Segment, Start: 0, End:2, Length: 2"},
        {0, "  Version, Start: 2, End:7, Length: 5"},
        {0, "  TimeUTC, Start: 7, End:16, Length: 9"},
        {0, "  KTFFrame, Start: 16, End:19, Length: 3"},
        {19, "  Non-TQR Segment, Start: 19, End:23, Length: 4"},
        {0, "Starting size = " + std::to_string(w.size()) + " bytes"},
        {0, "Final size = 23 bytes"},
        {0, "TQR double escapes = 1 "},
        {0, "TQR unknown escape codes = 1 "},
        {0, "TQR version tags = 1 "},
        {0, "TQR time tags = 1 "},
        {0, "TQR ktf frame tags = 1 "},
        {0, "TQR elements = 3 "},
        {0, "Non-TQR elements = 2 "},
        {0, "Total elements = 5 "},
    };
    EXPECT_EQ(r->log.entries(), expected);
}

// 3000 raw-plus-direction pairs make 6000 segments, but only 250 segment lines (those indented by
// two spaces) are logged, while the total still counts all of them.
TEST(Scanner, SegmentDumpStopsAt250Lines)
{
    LogWriter w;
    for (int i = 0; i < 3000; ++i)
        w.raw("a").direction(1);
    auto r = scanBytes(w.bytes());
    EXPECT_EQ(r->scanner.segments().size(), 6000u);
    EXPECT_EQ(r->log.withPrefix("  ").size(), 250u);
    EXPECT_TRUE(r->log.has(0, "Total elements = 6000 "));
}

// Each of the three copies of all 256 values holds one 0x1B, which the writer doubles, hence three
// double escapes; all three read back byte for byte.
TEST(Scanner, WriterOutputReadsBackThroughTheScanner)
{
    // Every byte value in payloads and raw traffic, the escape included.
    Bytes all(256);
    for (int i = 0; i < 256; ++i)
        all[size_t(i)] = uint8_t(i);
    auto r = scanBytes(LogWriter().raw(all).tag(2, all).raw(all).bytes());
    const auto& segs = r->scanner.segments();
    ASSERT_EQ(segs.size(), 3u);
    const uint8_t* buf = r->buffer.data();
    for (size_t i : {size_t(0), size_t(2)})
        EXPECT_EQ(Bytes(buf + segs[i].offset, buf + segs[i].offset + segs[i].length), all);
    EXPECT_EQ(Bytes(segs[1].payload(buf), segs[1].payload(buf) + segs[1].payloadLength()), all);
    EXPECT_EQ(r->scanner.counts().doubleEscapes, 3u);
}

// The constructor already scans a, so this checks that a second scan clears the segments and
// counters of the first instead of adding to them.
TEST(Scanner, RescanStartsAfresh)
{
    Bytes a{0x41, 0x1B, 0x1B};
    Bytes b{0x1B, 0x01, 0x05, 0x00, 0x1B, 0x0A};
    RecordingLogger log;
    TQRDocScanner scanner(a.data(), a.size(), log, "a");
    scanner.scan(b.data(), b.size(), log, "b");
    EXPECT_EQ(segsOf(scanner), (std::vector<Seg>{{0, 2, true}}));
    EXPECT_EQ(scanner.counts().doubleEscapes, 0u);
    EXPECT_EQ(scanner.counts().rawSegments, 0u);
}

// Every prefix of a file that uses every construct is scanned like the
// byte-at-a-time model, whatever the cut.
TEST(ScannerRobustness, EveryTruncationMatchesTheModel)
{
    // The file mixes an unknown pair, an escape inside a description, an abandoned tag start,
    // doubled escapes in a payload, a stray close, an empty tag, and a verbatim start and close.
    LogWriter w;
    w.raw(Bytes{0x1B, 0x00, 0x1B}).version().description("a\x1b\nb").timeTag(1)
        .openTag(7, {0x95, 0x1B}).tag(7, {0x95, 0x06, 0x1B, 0x1B}).verbatim({0x1B, 0x0A, 0x1B, 0x77})
        .tag(0, {}).verbatim({0x1B, 0x01, 0x1B, 0x0A}).raw("end");
    const Bytes& file = w.bytes();
    // n runs up to and including the full size, so both the empty prefix and the whole file are
    // checked, and many cuts fall between the two bytes of an escape pair.
    for (size_t n = 0; n <= file.size(); ++n) {
        SCOPED_TRACE(n);
        expectSameAsModel(Bytes(file.begin(), file.begin() + static_cast<long>(n)));
    }
}

TEST(ScannerRobustness, RandomBytesMatchTheModel)
{
    // The fixed seed makes a failing round, named by SCOPED_TRACE, reproducible.
    std::mt19937 rng(20261214);
    // Mostly the bytes that matter to the framing, so escapes meet each other.
    const uint8_t alphabet[] = {0x1B, 0x1B, 0x1B, 0x01, 0x0A, 0x03, 0x07, 0x41, 0x00, 0xFF};
    for (int round = 0; round < 3000; ++round) {
        const size_t n = rng() % 200;
        Bytes input(n);
        // Every fourth round draws from all byte values instead of the framing-heavy alphabet.
        const bool anyByte = round % 4 == 0;
        for (uint8_t& b : input)
            b = anyByte ? uint8_t(rng()) : alphabet[rng() % sizeof alphabet];
        SCOPED_TRACE(round);
        expectSameAsModel(input);
        // Stops at the first fatal mismatch instead of repeating it over thousands of rounds.
        if (HasFatalFailure())
            return;
    }
}

// Invariants: segments come in order without overlap and inside finalSize; raw segments are never
// empty while tags may be; unescaping never makes the output longer than the input.
TEST(ScannerRobustness, SegmentsStayInsideTheUnescapedBytes)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 500; ++round) {
        Bytes input(rng() % 4000);
        for (uint8_t& b : input)
            b = (rng() % 3 == 0) ? 0x1B : uint8_t(rng() % 12);
        auto r = scanBytes(input);
        size_t next = 0;
        for (const TQRSegment& s : r->scanner.segments()) {
            ASSERT_GE(s.offset, next);
            ASSERT_LE(size_t(s.offset) + s.length, r->scanner.counts().finalSize);
            if (!s.isTag) {
                ASSERT_GT(s.length, 0u);
            }
            next = size_t(s.offset) + s.length;
        }
        ASSERT_LE(r->scanner.counts().finalSize, input.size());
    }
}

TEST(ScannerPerformance, RewritesInPlaceWithoutAllocatingPerByte)
{
    // 1 MiB of raw traffic full of doubled escapes and a few tags.
    LogWriter w;
    // Every third byte is replaced with the low byte of its index, and the rest stay escapes that
    // the writer doubles.
    Bytes chunk(4096, 0x1B);
    for (size_t i = 0; i < chunk.size(); i += 3)
        chunk[i] = uint8_t(i);
    for (int i = 0; i < 128; ++i)
        w.raw(chunk).direction(0);
    // The NUL is appended by hand here, because scanBytes would copy the buffer and the pointer
    // check below needs this vector's own storage.
    Bytes buffer = w.bytes();
    buffer.push_back(0);
    const uint8_t* before = buffer.data();
    NullLogger log;
    TQRDocScanner scanner;
    // Counting starts after the file and buffer are built, so only the scan's allocations are
    // measured.
    Velmora::Test::AllocationCounter allocations;
    scanner.scan(buffer.data(), buffer.size() - 1, log, "big.tqr");
    // A few allocations for the whole scan, none per byte or per segment.
    EXPECT_LE(allocations.count(), 16u);
    EXPECT_EQ(buffer.data(), before);
    // 128 raw chunks, each followed by one direction tag, give 256 segments.
    EXPECT_EQ(scanner.segments().size(), 256u);
    // Each chunk unescapes back to 4096 bytes and each direction tag to 2, so the final size is
    // 128 × 4098.
    EXPECT_EQ(scanner.counts().finalSize, 128u * (chunk.size() + 2));
}

TEST(Scanner, RefusesBuffersItsOffsetsCannotAddress)
{
    NullLogger log;
    TQRDocScanner scanner;
    uint8_t byte = 0;
    // The one-byte buffer can only be safe if the size check throws before any byte is read.
    EXPECT_THROW(scanner.scan(&byte, TQRDocScanner::kMaxScanSize + 1, log, "x"), DesktopErr);
}

} // namespace

namespace {

// readDocument loads the file into the document; the scanner built from the document then scans
// the document's buffer and logs through the logger set on it.
TEST(Scanner, ScansTheDocumentsBufferThroughItsLogger)
{
    Velmora::Test::TempFile file("trip.tqr");
    LogWriter w;
    w.version().raw(Bytes{'a', 0x1B, 'b'});
    file.write(w.bytes());
    TQRDoc doc;
    auto log = std::make_shared<RecordingLogger>();
    doc.setLogger(log);
    doc.readDocument(file.path().c_str());
    TQRDocScanner scanner(&doc);
    // The version tag takes 5 unescaped bytes, and 'a' 1B 'b', whose escape the writer doubled,
    // becomes 3 raw bytes at 5 to 8.
    EXPECT_EQ(segsOf(scanner), (std::vector<Seg>{{0, 5, true}, {5, 3, false}}));
    EXPECT_EQ(Bytes(doc.data() + 5, doc.data() + 8), (Bytes{'a', 0x1B, 'b'}));
    EXPECT_TRUE(log->has(13, "Parsing TQR document 'trip.tqr'"));
    EXPECT_EQ(doc.size(), w.size()); // the scan leaves the document's size alone
}

} // namespace

// Short tags are taken whole once the escapes before them have made room:
// bodies of every length around the 32 bytes looked at, with doubled escapes
// and a second tag start inside, early in the file and right at its end.
TEST(ScannerRobustness, ShortTagsOfEveryLengthMatchTheModel)
{
    // Body lengths run from 0 to 36, around 32. inside is 0 for a plain body, 1 for one escape in
    // the middle, and 2 for an extra tag start and close after the tag.
    for (size_t length = 0; length <= 36; ++length) {
        for (int inside = 0; inside < 3; ++inside) {
            Bytes body(length, 0x41);
            if (inside == 1 && length > 0)
                body[length / 2] = 0x1B; // doubled by the writer
            LogWriter early;
            early.tag(7, body).raw("x");
            LogWriter late;
            // Each of the twelve small tags drops its start and close pairs, two bytes each, so
            // the output trails the input by 24 bytes before the tag under test.
            for (int k = 0; k < 12; ++k)
                late.tag(7, Bytes{0x95, 0x01});
            late.tag(7, body);
            if (inside == 2)
                late.verbatim(Bytes{0x1B, 0x01, 0x42, 0x1B, 0x0A});
            late.raw("tail");
            for (const Bytes& file : {early.bytes(), late.bytes()}) {
                SCOPED_TRACE("body of " + std::to_string(length) + ", case " + std::to_string(inside));
                expectSameAsModel(file);
                // For the late file this drops "tail", so the file ends at the tag or at the added
                // pairs; for the early file, whose raw tail is only "x", the cut reaches into the
                // tag.
                expectSameAsModel(Bytes(file.begin(), file.end() - 4)); // ending right after the tag
                if (HasFatalFailure())
                    return;
            }
        }
    }
}

// Tags with raw traffic between them are taken in one go once the escapes
// have made room: stretches around the block moved at a time and around the
// longest such a go writes, with a doubled escape where the stretch ends,
// and files cut anywhere near their end.
TEST(ScannerRobustness, TagsWithRawTrafficBetweenMatchTheModel)
{
    // Lengths sit around 32 and 8192 on both sides.
    for (const size_t length : {1, 31, 32, 33, 64, 8191, 8192, 8193}) {
        for (const bool escapeAtEnd : {false, true}) {
            Bytes raw(length);
            // Bytes 0x20 to 0x5F include none of 1B, 01 or 0A, so the only escape is the one set
            // at the end.
            for (size_t i = 0; i < length; ++i)
                raw[i] = uint8_t(0x20 + i % 64);
            if (escapeAtEnd)
                raw.back() = 0x1B; // doubled by the writer
            LogWriter w;
            for (int k = 0; k < 12; ++k)
                w.tag(7, Bytes{0x95, uint8_t(k)}).raw(raw);
            w.tag(7, Bytes{0x95, 0x01}).raw(raw);
            const Bytes& file = w.bytes();
            SCOPED_TRACE("raw of " + std::to_string(length) + (escapeAtEnd ? ", escape last" : ""));
            // Cuts stay within the final raw stretch; with a doubled escape last, a cut of 1
            // leaves a lone escape at the end of the file.
            for (size_t cut = 0; cut <= 40 && cut <= length; ++cut) {
                expectSameAsModel(Bytes(file.begin(), file.end() - static_cast<long>(cut)));
                if (HasFatalFailure())
                    return;
            }
        }
    }
}

// A long run of short segments fills the list's blocks one after another.
TEST(ScannerRobustness, RunsOfShortSegmentsCrossTheListsBlocks)
{
    // 20000 tags with bodies of 0 to 19 bytes, plus a raw run of 1 to 70 bytes whenever k % 3 ==
    // 1, which happens 6667 times, make 26667 segments.
    LogWriter w;
    for (int k = 0; k < 20000; ++k) {
        w.tag(7, Bytes(size_t(k % 20), 0x41));
        if (k % 3 == 1)
            w.raw(Bytes(size_t(1 + k % 70), 0x42));
    }
    expectSameAsModel(w.bytes());
}
