/*
 * Tests DecodedCsvExport end to end. The fixture builds a document row by row with add, taking the
 * content, the bytes and a time in milliseconds, and closes it with done. run then exports that
 * document with a PGN list, options and the caller's units. Most tests compare the whole CSV, or
 * the diagnostic log, byte for byte, including the CRLF line ends and the header's trailing comma.
 * The tests cover the per-message block layout, cell formatting, the position cache, roll-up
 * periods, the line and row caps, cancelling, file failures, thread independence, and how far the
 * header pass must read before it can settle each block's width.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>

#include "exports/DecodedCsvExport.h"
#include "exports/tests/ExportTestSupport.h"
#include "platform/Format.h"
#include "protocol/core/DesktopErr.h"
#include "protocol/n2k/UnitPreferences.h"
#include "tests/support/Pvmqb.h"

using namespace Velmora;
using ExportTest::Bytes;
using ExportTest::readFile;

namespace {

// A full 8-byte heading from source 4. The export writes its fields as kHeadingCells.
const Bytes kHeading = Velmora::Test::ktf92({127250, 4, 255, 2}, {0xFF, 0xC2, 0x11, 0xFF, 0x7F, 0xFF, 0x7F, 0xFD});
// The same PGN, source and length as kHeading. The expected lines show it giving SID 1 and heading
// 1.0000.
const Bytes kHeadingOne = Velmora::Test::ktf92({127250, 4, 255, 2}, {0x01, 0x10, 0x27, 0xFF, 0x7F, 0xFF, 0x7F, 0xFD});
// Three bytes: only SID and Heading decode.
const Bytes kHeadingShort = Velmora::Test::ktf92({127250, 4, 255, 2}, {0x01, 0x10, 0x27});
// An 8-byte wind message from source 9, the second PGN in the mixed log.
const Bytes kWind = Velmora::Test::ktf92({130306, 9, 255, 2}, {0x01, 0x2C, 0x01, 0x10, 0x27, 0xFA, 0xFF, 0xFF});
// An NMEA 0183 sentence. The per-message export writes it as the placeholder line "NMEA 0183 Line
// : Not decoded yet", with no line number.
const Bytes kSentence = Velmora::Test::bytesOf("$GPGLL,4916.45,N,12311.12,W,225444,A*31\r\n");

// Latitude 1 degree, longitude 2 degrees.
Bytes position(uint8_t source)
{
    // The source is a parameter so that tests can mix a wanted GPS source with one the gps_source
    // option skips.
    return Velmora::Test::ktf92({129025, source, 255, 2}, {0x80, 0x96, 0x98, 0x00, 0x00, 0x2D, 0x31, 0x01});
}

const std::string kHeadingName = "\"Vessel Heading\"";
// The six cells kHeading yields with user units off. The empty last cell comes from the trailing
// comma each line ends with.
const std::string kHeadingCells = "Data not available,0.4546,Data not available,Data not available,1 (Magnetic),111111,";

// Gives each test an empty document, a scratch folder, a recording logger and default user units.
// add and done build the document.
class DecodedCsvTest : public ExportTest::DocFixture {
protected:
    // Blocks by first occurrence: 127250 (first met with only two fields),
    // then 130306; a sentence between them.
    void addMixedLog()
    {
        add(MV_TQR, {0x01, 0xEA, 0x03, 0x00, 0x00}, 0);
        // The three-byte heading is met before the eight-byte one. The 127250 block must still
        // grow to six columns when kHeadingOne comes at row 4.
        add(MV_N2K, kHeadingShort, 65250);
        add(MV_N183, kSentence, 65300);
        add(MV_N2K, kWind, 66000);
        add(MV_N2K, kHeadingOne, 67000);
        done();
    }

    // Passes the PGN list and options by address. Tests that need a null list call exportDocument
    // directly.
    bool run(const std::string& base, const std::vector<uint32_t>& pgns, const DecodedCsvOptions& options,
             ProgressCallback progress = {})
    {
        return DecodedCsvExport(base, doc.begin(), doc.end())
            .exportDocument(logger, &pgns, &options, userUnits, std::move(progress));
    }

    // The user's units, as the shell passes them.
    UnitPreferences userUnits;

    // The 127250 block (six columns) comes before the 130306 block (five columns). A line stops
    // after its own block, so the short heading ends after two cells, while the wind line first
    // leaves six empty heading cells. Src and Size are right-aligned in three characters.
    const std::string mixedWant =
        "Line,Time,Type,PGN,Name,Src,Dest,Pri,Size,"
        "SID,Heading,Deviation,Variation,Reference,Reserved,SID,Wind Speed,Wind Angle,Reference,Reserved,\r\n"
        "1,65.250,N2K,127250," + kHeadingName + ",  4,255,2,  3,1,1.0000,\r\n"
        "NMEA 0183 Line : Not decoded yet\r\n"
        "3,66.000,N2K,130306,\"Wind Data\",  9,255,2,  8,,,,,,,1,3.00,1.0000,2 (Apparent),111111111111111111111,\r\n"
        "4,67.000,N2K,127250," + kHeadingName +
        ",  4,255,2,  8,1,1.0000,Data not available,Data not available,1 (Magnetic),111111,\r\n";
};

} // namespace

// The PGN list gives 130306 first, yet the heading block still comes first, because the heading is
// met first in the log. Without the diagnostic_log option no .log file is made.
TEST_F(DecodedCsvTest, BlocksFollowFirstOccurrenceAndFitTheLongestMessage)
{
    addMixedLog();
    const std::string base = dir.file("log");
    EXPECT_TRUE(run(base, {130306, 127250}, {}));
    EXPECT_EQ(readFile(base + ".n2kdecoded.csv"), mixedWant);
    EXPECT_EQ(logger->entries(), (std::vector<Velmora::Test::LogEntry>{
                                     {0, "Exported 3 Lines to " + base + ".n2kdecoded.csv"}}));
    EXPECT_FALSE(std::filesystem::exists(base + ".n2kdecoded.log"));
}

// Numbers must still be written with a point when the process locale uses a decimal comma. The
// output must equal mixedWant exactly.
TEST_F(DecodedCsvTest, NumbersKeepTheirPointUnderACommaLocale)
{
    addMixedLog();
    const std::string base = dir.file("comma");
    {
        // If the C library locale cannot be switched, the test still runs with only the C++ locale
        // changed.
        ExportTest::CommaLocale comma;
        if (!comma.cLibrary)
            std::cout << "[ note ] no German locale could be made; only the C++ locale is switched\n";
        EXPECT_TRUE(run(base, {130306, 127250}, {}));
    }
    EXPECT_EQ(readFile(base + ".n2kdecoded.csv"), mixedWant);
}

// With empty_cells_null, each "Data not available" cell becomes empty; the other cells and the
// block layout stay as they are.
TEST_F(DecodedCsvTest, EmptyCellsNull)
{
    addMixedLog();
    const std::string base = dir.file("null");
    DecodedCsvOptions options;
    options.empty_cells_null = true;
    EXPECT_TRUE(run(base, {127250}, options));
    EXPECT_EQ(readFile(base + ".n2kdecoded.csv"),
              "Line,Time,Type,PGN,Name,Src,Dest,Pri,Size,SID,Heading,Deviation,Variation,Reference,Reserved,\r\n"
              "1,65.250,N2K,127250," + kHeadingName + ",  4,255,2,  3,1,1.0000,\r\n"
              "NMEA 0183 Line : Not decoded yet\r\n"
              "4,67.000,N2K,127250," + kHeadingName + ",  4,255,2,  8,1,1.0000,,,1 (Magnetic),111111,\r\n");
}

// An empty PGN list in per-message mode matches no message. Only the nine fixed columns and the
// sentence placeholder are written, and the count is 0 Lines.
TEST_F(DecodedCsvTest, AnEmptyListGivesTheFixedHeaderAndPlaceholdersOnly)
{
    addMixedLog();
    const std::string base = dir.file("empty");
    EXPECT_TRUE(run(base, {}, {}));
    EXPECT_EQ(readFile(base + ".n2kdecoded.csv"), "Line,Time,Type,PGN,Name,Src,Dest,Pri,Size,\r\n"
                                                  "NMEA 0183 Line : Not decoded yet\r\n");
    EXPECT_TRUE(logger->has(0, "Exported 0 Lines to " + base + ".n2kdecoded.csv"));
}

// Builds a 134-byte product information message whose 32-byte model text holds a comma and double
// quotes.
TEST_F(DecodedCsvTest, CellsWithCommasAndQuotesAreQuoted)
{
    // Product information whose model text holds a comma and quotes.
    Bytes product(134, 0xFF);
    product[0] = 0xD0;
    product[1] = 0x07;
    product[2] = 0x39;
    product[3] = 0x30;
    const std::string model = "Alpha, \"B\"";
    // The model field is the 32 bytes from offset 4: a 10-character model plus 22 spaces, as the
    // expected cell repeats.
    std::fill(product.begin() + 4, product.begin() + 36, ' ');
    std::copy(model.begin(), model.end(), product.begin() + 4);
    add(MV_N2K, Velmora::Test::ktfD0({126996, 7, 255, 6}, 0, product), 1000);
    done();
    const std::string base = dir.file("quoted");
    EXPECT_TRUE(run(base, {126996}, {}));
    EXPECT_EQ(readFile(base + ".n2kdecoded.csv"),
              "Line,Time,Type,PGN,Name,Src,Dest,Pri,Size,NMEA 2000 Version,Product Code,Model ID,"
              "Software Version Code,Model Version,Model Serial Code,Certification Level,Load Equivalency,\r\n"
              "0,01.000,N2K,126996,\"Product Information\",  7,255,6,134,2.000,12345,\"Alpha, \"\"B\"\"" +
                  std::string(22, ' ') + "\",,,,Data not available,Data not available,\r\n");
    // The nine fixed columns, eight product fields and the empty cell after the trailing comma
    // make 18 cells, on two lines.
    EXPECT_EQ(ExportTest::csvShape(base + ".n2kdecoded.csv"), "2 18 True");
}

// Product information as a GPS sends it: its fixed-length texts padded with
// NUL bytes, none of which may reach the file.
TEST_F(DecodedCsvTest, FixedLengthStringsEndAtTheirNulPadding)
{
    // The same layout as above, padded with zeros instead of 0xFF and spaces, so the texts end at
    // their first NUL and the empty texts become empty cells.
    Bytes product(134, 0x00);
    product[0] = 0xD0;
    product[1] = 0x07;
    product[2] = 0x39;
    product[3] = 0x30;
    const std::string model = "GPS17x-NMEA2000";
    std::copy(model.begin(), model.end(), product.begin() + 4);
    const std::string version = "2.60";
    std::copy(version.begin(), version.end(), product.begin() + 36);
    product[132] = 1;
    product[133] = 1;
    add(MV_N2K, Velmora::Test::ktfD0({126996, 7, 255, 6}, 0, product), 1000);
    done();

    const std::string base = dir.file("padded");
    EXPECT_TRUE(run(base, {126996}, {}));
    const std::string perMessage = readFile(base + ".n2kdecoded.csv");
    EXPECT_EQ(perMessage.find('\0'), std::string::npos);
    EXPECT_EQ(perMessage,
              "Line,Time,Type,PGN,Name,Src,Dest,Pri,Size,NMEA 2000 Version,Product Code,Model ID,"
              "Software Version Code,Model Version,Model Serial Code,Certification Level,Load Equivalency,\r\n"
              "0,01.000,N2K,126996,\"Product Information\",  7,255,6,134,2.000,12345,GPS17x-NMEA2000,2.60,,,"
              "1 (Level B),1,\r\n");

    // Exports the same file again in roll-up mode with a 1 s period; NUL bytes must not leak there
    // either.
    DecodedCsvOptions options;
    options.rollup_seconds = 1;
    EXPECT_TRUE(run(base, {126996}, options));
    const std::string rolledUp = readFile(base + ".n2kdecoded.csv");
    EXPECT_EQ(rolledUp.find('\0'), std::string::npos);
    // The all-NUL texts are empty now, and a roll-up samples no empty value.
    EXPECT_EQ(rolledUp, "Index,Time,NMEA 2000 Version,Product Code,Model ID,Software Version Code,"
                        "Certification Level,Load Equivalency,\r\n"
                        "0,01.000,2.000,12345,GPS17x-NMEA2000,2.60,1 (Level B),1,\r\n");
}

// Position columns come from the cached latest position of gps_source 49. Messages from source 50
// are logged as skipped, and the heading at row 0 comes before any position, so its cells are
// empty.
TEST_F(DecodedCsvTest, PositionColumnsAndTheDiagnosticLog)
{
    add(MV_N2K, kHeading, 1000);
    add(MV_N2K, position(50), 2000);
    add(MV_N2K, position(49), 3000);
    add(MV_N2K, kHeading, 4000);
    add(MV_N2K, position(49), 5000);
    done();
    const std::string base = dir.file("pos");
    DecodedCsvOptions options;
    options.include_position = true;
    options.gps_source = 49;
    options.diagnostic_log = true;
    EXPECT_TRUE(run(base, {127250}, options));

    EXPECT_EQ(readFile(base + ".n2kdecoded.csv"),
              "Line,Time,Latitude (Degrees),Longitude (Degrees),Type,PGN,Name,Src,Dest,Pri,Size,"
              "SID,Heading,Deviation,Variation,Reference,Reserved,\r\n"
              "0,01.000,,,N2K,127250," + kHeadingName + ",  4,255,2,  8," + kHeadingCells + "\r\n"
              "3,04.000,1.0000000,2.0000000,N2K,127250," + kHeadingName + ",  4,255,2,  8," + kHeadingCells + "\r\n");
    // Each position message the export reads writes this record to the log: each field's raw
    // value, which the expected strings show as radians, its user form, and the data bytes in hex.
    const std::string record = "    Field 0 \"Latitude\" raw=\"0.0174533\" user=\"01\xB0 00.000000' N\"\r\n"
                               "    Field 1 \"Longitude\" raw=\"0.0349066\" user=\"02\xB0 00.000000' E\"\r\n"
                               "    Data[8]: 80 96 98 00 00 2D 31 01\r\n";
    // Only the position at row 2 changes the cache; row 4 gives the same values, so the log
    // reports one update.
    EXPECT_EQ(readFile(base + ".n2kdecoded.log"),
              "=== Decoded CSV Export Diagnostic Log ===\r\n"
              "File: " + base + "\r\n"
              "Options:\r\n"
              "  user_units:        false\r\n"
              "  include_position:  true\r\n"
              "  gps_source:        49\r\n"
              "  empty_cells_null:  false\r\n"
              "  PGN filter (1): 127250\r\n"
              "\r\n"
              "  [POS] Line 1 PGN 129025 Src 50 Size 8 SKIPPED (want Src 49)\r\n"
              "  [POS] Line 2 PGN 129025 Src 49 Size 8 Fields=2\r\n" + record +
              "    Cache: lat=\"\" lon=\"\"\r\n"
              "    >> CACHE UPDATED lat=\"1.0000000\" lon=\"2.0000000\"\r\n"
              "  [POS] Line 4 PGN 129025 Src 49 Size 8 Fields=2\r\n" + record +
              "    Cache: lat=\"1.0000000\" lon=\"2.0000000\"\r\n"
              "    >> cache unchanged\r\n"
              "\r\n"
              "=== Export Complete ===\r\n"
              "Lines exported: 2\r\n"
              "Position cache updates: 1\r\n"
              "Final cache: lat=\"1.0000000\" lon=\"2.0000000\"\r\n");
    EXPECT_EQ(logger->entries(), (std::vector<Velmora::Test::LogEntry>{
                                     {0, "Exported 2 Lines to " + base + ".n2kdecoded.csv"},
                                     {0, "Diagnostic log: " + base + ".n2kdecoded.log"}}));
}

namespace {

// Appends the low size bytes of value, lowest byte first. A negative value cast to unsigned gives
// its two's-complement bytes.
void appendLittleEndian(Bytes& out, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// 41.3797245 N, 2.1234567 W in the resolution of each position PGN.
Bytes rapidPositionAt41N2W(uint8_t source)
{
    Bytes data;
    appendLittleEndian(data, static_cast<uint32_t>(413797245), 4);
    // Longitude west is negative: -21234567 at the 1e-7 degree scale that turns 413797245 into
    // 41.3797245.
    appendLittleEndian(data, static_cast<uint32_t>(-21234567), 4);
    return Velmora::Test::ktf92({129025, source, 255, 2}, data);
}

// The same position at the GNSS message's scale: each coordinate is the rapid value times 10^9,
// stored in 8 bytes, after seven bytes of leading fields.
Bytes gnssPositionAt41N2W(uint8_t source)
{
    Bytes data{1};
    appendLittleEndian(data, 20000, 2);
    appendLittleEndian(data, 0, 4);
    appendLittleEndian(data, static_cast<uint64_t>(413797245'000'000'000), 8);
    appendLittleEndian(data, static_cast<uint64_t>(-21234567'000'000'000), 8);
    return Velmora::Test::ktf92({129029, source, 255, 3}, data);
}

} // namespace

// The position columns say degrees: decimal degrees, whether the user's units
// are on or off and whatever position form they choose.
TEST_F(DecodedCsvTest, PositionColumnsHoldDecimalDegreesWhateverTheUnits)
{
    add(MV_N2K, kHeading, 0);
    add(MV_N2K, rapidPositionAt41N2W(49), 1000);
    add(MV_N2K, kHeading, 2000);
    add(MV_N2K, gnssPositionAt41N2W(49), 3000);
    add(MV_N2K, kHeading, 4000);
    done();
    // The expected cells: seven decimals from the rapid position, sixteen from the GNSS one.
    const std::string rapid = "41.3797245,-2.1234567";
    const std::string gnss = "41.3797245000000000,-2.1234567000000000";
    struct Case {
        const char* what;
        bool userUnits;
        uint8_t form;
    };
    // User units off, and user units on with each position form. The position columns must be the
    // same in every case.
    const Case cases[] = {
        {"user units off", false, PositionForm::DegreesDecimalMinutes},
        {"user units on, decimal degrees", true, PositionForm::DecimalDegrees},
        {"user units on, degrees and minutes", true, PositionForm::DegreesDecimalMinutes},
        {"user units on, degrees, minutes and seconds", true, PositionForm::DegreesMinutesSeconds},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Resets the shared units each pass, so that only the position form differs from the
        // defaults.
        userUnits = UnitPreferences();
        userUnits.position = c.form;
        DecodedCsvOptions options;
        options.user_units = c.userUnits;
        options.include_position = true;
        options.gps_source = 49;
        const std::string base = dir.file("degrees");
        // With an empty list, only the header is written, with the two position columns after
        // Time.
        EXPECT_TRUE(run(base, {}, options));
        EXPECT_EQ(readFile(base + ".n2kdecoded.csv"), "Line,Time,Latitude (Degrees),Longitude (Degrees),"
                                                      "Type,PGN,Name,Src,Dest,Pri,Size,\r\n");
        // The position fields themselves stay out of the comparison: only the
        // heading lines, which carry the cache.
        EXPECT_TRUE(run(base, {127250}, options));
        const std::string lines = readFile(base + ".n2kdecoded.csv");
        const std::string heading = ",N2K,127250," + kHeadingName;
        // Heading rows 0, 2 and 4 come after no position, after the rapid position and after the
        // GNSS position, so each row shows the cache as it stood at that row.
        EXPECT_NE(lines.find("\r\n0,00.000,," + heading), std::string::npos) << lines;
        EXPECT_NE(lines.find("\r\n2,02.000," + rapid + heading), std::string::npos) << lines;
        EXPECT_NE(lines.find("\r\n4,04.000," + gnss + heading), std::string::npos) << lines;

        // In roll-up mode an empty list rolls up every PGN, so the position columns are checked by
        // the rows of seconds 1, 2 and 3.
        options.rollup_seconds = 1;
        EXPECT_TRUE(run(base, {}, options));
        const std::string rolledUp = readFile(base + ".n2kdecoded.csv");
        EXPECT_TRUE(rolledUp.starts_with("Index,Time,Latitude (Degrees),Longitude (Degrees),")) << rolledUp;
        EXPECT_NE(rolledUp.find("\r\n1,01.000," + rapid + ","), std::string::npos) << rolledUp;
        EXPECT_NE(rolledUp.find("\r\n2,02.000," + rapid + ","), std::string::npos) << rolledUp;
        EXPECT_NE(rolledUp.find("\r\n3,03.000," + gnss + ","), std::string::npos) << rolledUp;
    }
}

// KTF messages 6-bit encoded in "!PVMQB" sentences export as the messages
// they carry, as their rows show them: lines, columns and positions.
TEST_F(DecodedCsvTest, WrappedMessagesExportAsTheMessagesTheyCarry)
{
    // Turns a KTF message into the bytes of a "!PVMQB" sentence, stored as a row whose container
    // is NMEA 0183.
    auto wrapped = [](const Bytes& message) {
        const std::string sentence = Velmora::Test::pvmqbSentence(message);
        return Bytes(sentence.begin(), sentence.end());
    };
    const Velmora::Test::CanHeader heading{127250, 4, 255, 2};
    // A wrapped heading, a wrapped position from source 49 and a wrapped CAN packet carrying a
    // heading. Each is exported as the message it carries.
    add(MV_N2K, wrapped(Velmora::Test::ktf93(heading, 0, {0xFF, 0xC2, 0x11, 0xFF, 0x7F, 0xFF, 0x7F, 0xFD})), 1000,
        Velmora::Direction::None, MV_N183);
    add(MV_N2K, wrapped(position(49)), 2000, Velmora::Direction::None, MV_N183);
    add(MV_CANPACKET95, wrapped(Velmora::Test::ktf95(0, heading, {0x01, 0x10, 0x27, 0xFF, 0x7F, 0xFF, 0x7F, 0xFD})),
        3000, Velmora::Direction::None, MV_N183);
    done();
    DecodedCsvOptions options;
    options.include_position = true;
    options.gps_source = 49;
    const std::string base = dir.file("wrapped");
    EXPECT_TRUE(run(base, {127250}, options));
    // The Type column names both the content and the container. The CAN packet at row 2 is
    // exported as a complete heading line whose position cells come from row 1.
    EXPECT_EQ(readFile(base + ".n2kdecoded.csv"),
              "Line,Time,Latitude (Degrees),Longitude (Degrees),Type,PGN,Name,Src,Dest,Pri,Size,"
              "SID,Heading,Deviation,Variation,Reference,Reserved,\r\n"
              "0,01.000,,,N2K_KTFN183,127250," + kHeadingName + ",  4,255,2,  8," + kHeadingCells + "\r\n"
              "2,03.000,1.0000000,2.0000000,CANPACKET_KTFN183,127250," + kHeadingName +
              ",  4,255,2,  8,1,1.0000,Data not available,Data not available,1 (Magnetic),111111,\r\n");

    // One row per second. Each row carries the latest heading and position forward, and the SID is
    // first filled at 3 s.
    options.rollup_seconds = 1;
    EXPECT_TRUE(run(base, {127250}, options));
    EXPECT_EQ(readFile(base + ".n2kdecoded.csv"),
              "Index,Time,Latitude (Degrees),Longitude (Degrees),Heading,Reserved,SID,\r\n"
              "0,01.000,,,0.4546,111111,,\r\n"
              "1,02.000,1.0000000,2.0000000,0.4546,111111,,\r\n"
              "2,03.000,1.0000000,2.0000000,1.0000,111111,1,\r\n");
}

// User units would write positions with a degree sign. The cells must stay plain decimal degrees.
TEST_F(DecodedCsvTest, UserUnitPositionsLoseTheirDegreeSign)
{
    add(MV_N2K, position(49), 1000);
    add(MV_N2K, kHeading, 2000);
    done();
    const std::string base = dir.file("user");
    DecodedCsvOptions options;
    options.user_units = true;
    options.include_position = true;
    options.gps_source = 49;
    EXPECT_TRUE(run(base, {127250}, options));
    const std::string csv = readFile(base + ".n2kdecoded.csv");
    EXPECT_NE(csv.find("\r\n1,02.000,1.0000000,2.0000000,N2K,127250,"), std::string::npos) << csv;
}

// The units are the ones the caller passes: the cells follow them when the
// options ask for the user's units, and the diagnostic log's user column
// always does. A record with user units off reads as the catalogue's.
TEST_F(DecodedCsvTest, UnitsAreTheOnesTheCallerPasses)
{
    add(MV_N2K, position(49), 1000);
    add(MV_N2K, kHeading, 2000);
    done();
    // A unit record whose userUnits is 0. The diagnostic log's user column then shows the raw
    // value.
    UnitPreferences catalogue;
    catalogue.userUnits = 0;
    struct Case {
        const char* what;
        bool userUnitsOption;
        UnitPreferences units;
        std::string heading;
        std::string latitudeUser;
    };
    // Expected heading cells: 0.4546 unconverted and 26.047 converted (0.4546 × 180/π ≈ 26.047).
    // Expected latitude user text: a degree form, or the raw 0.0174533 when the caller's record
    // turns user units off.
    const Case cases[] = {
        {"option off", false, UnitPreferences(), "0.4546", "01\xB0 00.000000' N"},
        {"option on", true, UnitPreferences(), "26.047", "01\xB0 00.000000' N"},
        {"option on, the caller's record off", true, catalogue, "0.4546", "0.0174533"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        userUnits = c.units;
        DecodedCsvOptions options;
        options.user_units = c.userUnitsOption;
        options.include_position = true;
        options.gps_source = 49;
        options.diagnostic_log = true;
        const std::string base = dir.file("units");
        EXPECT_TRUE(run(base, {127250}, options));
        const std::string csv = readFile(base + ".n2kdecoded.csv");
        EXPECT_NE(csv.find("\r\n1,02.000,1.0000000,2.0000000,N2K,127250," + kHeadingName +
                           ",  4,255,2,  8,Data not available," + c.heading + ",Data not available,"),
                  std::string::npos)
            << csv;
        const std::string log = readFile(base + ".n2kdecoded.log");
        EXPECT_NE(log.find("    Field 0 \"Latitude\" raw=\"0.0174533\" user=\"" + c.latitudeUser + "\"\r\n"),
                  std::string::npos)
            << log;

        // The roll-up cells must use the same units as the per-message cells.
        options.rollup_seconds = 10;
        EXPECT_TRUE(run(base, {127250}, options));
        const std::string rolledUp = readFile(base + ".n2kdecoded.csv");
        EXPECT_NE(rolledUp.find("," + c.heading + ","), std::string::npos) << rolledUp;
    }
}

TEST_F(DecodedCsvTest, RollUpWritesOneRowPerPeriodCarryingValuesForward)
{
    // Messages at 0, 4 and 25 s with a 10 s period: rows at 0, 10, 20 and 30 s.
    add(MV_N2K, kHeading, 0);
    add(MV_N183, kSentence, 1000);
    add(MV_N2K, kHeadingOne, 4000);
    add(MV_N2K, kWind, 5000);
    add(MV_N2K, kHeading, 25000);
    done();
    const std::string base = dir.file("rollup");
    DecodedCsvOptions options;
    options.rollup_seconds = 10;
    options.diagnostic_log = true;
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    // Records every progress call. The totals are 8 = 5 rows + (25000 - 0) / 10000 + 1 periods,
    // and done runs up to 8.
    EXPECT_TRUE(run(base, {127250}, options, [&](uint64_t done, uint64_t total) {
        calls.emplace_back(done, total);
        return true;
    }));
    EXPECT_EQ(readFile(base + ".n2kdecoded.csv"), "Index,Time,Heading,Reserved,SID,\r\n"
                                                  "0,00.000,0.4546,111111,,\r\n"
                                                  "1,10.000,1.0000,111111,1,\r\n"
                                                  "2,20.000,1.0000,111111,1,\r\n"
                                                  "3,30.000,0.4546,111111,1,\r\n");
    // Five rows and (25 - 0) / 10 + 1 periods.
    EXPECT_EQ(calls, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 8}, {5, 8}, {5, 8}, {8, 8}}));
    // In roll-up mode the log ends with a row count and the period, not with the per-line position
    // summary.
    EXPECT_TRUE(readFile(base + ".n2kdecoded.log").ends_with("\r\n\r\n=== Export Complete (roll-up 10s) ===\r\n"
                                                             "Rows exported: 4\r\n"
                                                             "Final cache: lat=\"\" lon=\"\"\r\n"));
    EXPECT_EQ(logger->entries(), (std::vector<Velmora::Test::LogEntry>{
                                     {0, "Exported 4 Rows to " + base + ".n2kdecoded.csv"},
                                     {0, "Diagnostic log: " + base + ".n2kdecoded.log"}}));

    // An empty list rolls up every PGN: the wind columns join in.
    const std::string all = dir.file("all");
    options.diagnostic_log = false;
    // Fields with the same name in both PGNs are labelled with the reference and source address to
    // tell them apart. The wind's columns stay empty until its first message at 5 s.
    EXPECT_TRUE(run(all, {}, options));
    EXPECT_EQ(readFile(all + ".n2kdecoded.csv"),
              "Index,Time,Heading,\"Reserved [Magnetic, SA 4]\",\"SID [Magnetic, SA 4]\",\"SID [Apparent, SA 9]\","
              "Wind Speed,Wind Angle,\"Reserved [Apparent, SA 9]\",\r\n"
              "0,00.000,0.4546,111111,,,,,,\r\n"
              "1,10.000,1.0000,111111,1,1,3.00,1.0000,111111111111111111111,\r\n"
              "2,20.000,1.0000,111111,1,1,3.00,1.0000,111111111111111111111,\r\n"
              "3,30.000,0.4546,111111,1,1,3.00,1.0000,111111111111111111111,\r\n");
    // Five lines, and 9 named columns plus the empty cell after the trailing comma give 10 cells.
    EXPECT_EQ(ExportTest::csvShape(all + ".n2kdecoded.csv"), "5 10 True");
}

// The Time column is the elapsed "s.ddd" time whichever time source is
// selected: a clock source must not turn it into seconds since 1601.
TEST_F(DecodedCsvTest, TimesStayElapsedUnderAClockTimeSource)
{
    // Adds a clock time tag before the rows, so the document has a second time source, which the
    // test selects.
    doc.addTimeTag(TimeTicks(Velmora::Test::someFileTime));
    add(MV_N2K, kHeadingShort, 65250);
    add(MV_N2K, kHeadingOne, 67000);
    done();
    ASSERT_EQ(doc.timeSourceCount(), 2u);
    doc.selectTimeSource(1);

    const std::string base = dir.file("clock");
    EXPECT_TRUE(run(base, {127250}, {}));
    const std::string lines = readFile(base + ".n2kdecoded.csv");
    EXPECT_NE(lines.find("\r\n0,65.250,N2K,127250,"), std::string::npos) << lines;
    EXPECT_NE(lines.find("\r\n1,67.000,N2K,127250,"), std::string::npos) << lines;

    DecodedCsvOptions options;
    options.rollup_seconds = 1;
    // Roll-up periods start at the first message, 65.250 s, and step by 1 s.
    EXPECT_TRUE(run(base, {127250}, options));
    // The short message has no reference field, so no type label either.
    EXPECT_EQ(readFile(base + ".n2kdecoded.csv"), "Index,Time,SID,Heading,SID [Magnetic],Heading [Magnetic],Reserved,\r\n"
                                                  "0,65.250,1,1.0000,,,,\r\n"
                                                  "1,66.250,1,1.0000,,,,\r\n"
                                                  "2,67.250,1,1.0000,1,1.0000,111111,\r\n");
}

// Without a PGN list the diagnostic log has no PGN filter line.
TEST_F(DecodedCsvTest, TheDiagnosticLogNamesAPgnFilterOnlyWhenGivenOne)
{
    add(MV_N2K, kHeading, 1000);
    done();
    const std::string base = dir.file("nolist");
    DecodedCsvOptions options;
    options.diagnostic_log = true;
    // A null PGN list, not an empty one: the log's option block then ends with no filter line.
    EXPECT_TRUE(DecodedCsvExport(base, doc.begin(), doc.end()).exportDocument(logger, nullptr, &options, userUnits, {}));
    EXPECT_TRUE(readFile(base + ".n2kdecoded.log").starts_with("=== Decoded CSV Export Diagnostic Log ===\r\n"
                                                               "File: " + base + "\r\n"
                                                               "Options:\r\n"
                                                               "  user_units:        false\r\n"
                                                               "  include_position:  false\r\n"
                                                               "  gps_source:        none\r\n"
                                                               "  empty_cells_null:  false\r\n"
                                                               "\r\n"
                                                               "\r\n"
                                                               "=== Export Complete ===\r\n"));
}

TEST_F(DecodedCsvTest, RollUpPositionColumnsComeFirst)
{
    // The position at 1.5 s first shows in the row for 2 s. The position columns come before the
    // heading columns.
    add(MV_N2K, kHeading, 0);
    add(MV_N2K, position(49), 1500);
    add(MV_N2K, kHeading, 3000);
    done();
    const std::string base = dir.file("rollpos");
    DecodedCsvOptions options;
    options.rollup_seconds = 1;
    options.include_position = true;
    options.gps_source = 49;
    EXPECT_TRUE(run(base, {127250}, options));
    EXPECT_EQ(readFile(base + ".n2kdecoded.csv"),
              "Index,Time,Latitude (Degrees),Longitude (Degrees),Heading,Reserved,\r\n"
              "0,00.000,,,0.4546,111111,\r\n"
              "1,01.000,,,0.4546,111111,\r\n"
              "2,02.000,1.0000000,2.0000000,0.4546,111111,\r\n"
              "3,03.000,1.0000000,2.0000000,0.4546,111111,\r\n");
}

TEST_F(DecodedCsvTest, RollUpWithNothingDecodedWritesTheHeaderOnly)
{
    // No message decodes, so the roll-up writes only Index and Time and reports 0 Rows.
    add(MV_N183, kSentence, 0);
    done();
    const std::string base = dir.file("nothing");
    DecodedCsvOptions options;
    options.rollup_seconds = 5;
    EXPECT_TRUE(run(base, {}, options));
    EXPECT_EQ(readFile(base + ".n2kdecoded.csv"), "Index,Time,\r\n");
    EXPECT_TRUE(logger->has(0, "Exported 0 Rows to " + base + ".n2kdecoded.csv"));
}

namespace {
// The decoded CSV export with small caps.
class CappedExport : public DecodedCsvExport {
public:
    // Sets the protected caps after the base constructor has set its defaults, so the caps can be
    // reached with a few rows.
    CappedExport(std::string base, TQRDoc::iterator b, TQRDoc::iterator e, uint64_t lines, uint64_t rows)
        : DecodedCsvExport(std::move(base), b, e)
    {
        lineCap = lines;
        rollUpRowCap = rows;
    }
};
} // namespace

TEST_F(DecodedCsvTest, CapsAreWarnings)
{
    // Four headings at 0, 1, 2 and 3 s.
    for (uint32_t i = 0; i < 4; ++i)
        add(MV_N2K, kHeading, i * 1000);
    done();
    const std::vector<uint32_t> pgns{127250};
    DecodedCsvOptions options;
    const std::string base = dir.file("capped");
    // A cap of 2 lines writes the header and two lines, and logs a level-1 warning naming row 1 as
    // the last one exported. The export still returns true.
    EXPECT_TRUE(CappedExport(base, doc.begin(), doc.end(), 2, 2).exportDocument(logger, &pgns, &options, userUnits, {}));
    const std::string csv = readFile(base + ".n2kdecoded.csv");
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3) << "header and two lines";
    EXPECT_EQ(logger->entries(),
              (std::vector<Velmora::Test::LogEntry>{
                  {1, "Decoded CSV export stopped at 2 lines; the rows after row 1 were not exported"},
                  {0, "Exported 2 Lines to " + base + ".n2kdecoded.csv"}}));

    logger->clear();
    options.rollup_seconds = 1;
    // The roll-up cap stops after two periods with its own warning. Without the cap there would be
    // four rows.
    EXPECT_TRUE(CappedExport(base, doc.begin(), doc.end(), 2, 2).exportDocument(logger, &pgns, &options, userUnits, {}));
    EXPECT_EQ(readFile(base + ".n2kdecoded.csv"), "Index,Time,Heading,Reserved,\r\n"
                                                  "0,00.000,0.4546,111111,\r\n"
                                                  "1,01.000,0.4546,111111,\r\n");
    EXPECT_EQ(logger->entries(),
              (std::vector<Velmora::Test::LogEntry>{
                  {1, "Decoded CSV roll-up stopped at 2 rows; the later periods were not exported"},
                  {0, "Exported 2 Rows to " + base + ".n2kdecoded.csv"}}));

    // A longer message after the cap widens no block.
    TQRDoc shortFirst;
    // Two short headings, then a full one. All have time 0 and are added directly, without the
    // fixture.
    for (const Bytes* m : {&kHeadingShort, &kHeadingShort, &kHeading})
        shortFirst.addElement(TQRElement(0, ElementVariant(MV_N2K), false, m->data(), m->size()));
    shortFirst.refilter();
    logger->clear();
    options.rollup_seconds = 0;
    EXPECT_TRUE(CappedExport(base, shortFirst.begin(), shortFirst.end(), 2, 2)
                    .exportDocument(logger, &pgns, &options, userUnits, {}));
    // With a cap of 2, the full heading at row 2 is never read, so the block stays two columns
    // wide.
    EXPECT_EQ(readFile(base + ".n2kdecoded.csv"),
              "Line,Time,Type,PGN,Name,Src,Dest,Pri,Size,SID,Heading,\r\n"
              "0,00.000,N2K,127250," + kHeadingName + ",  4,255,2,  3,1,1.0000,\r\n"
              "1,00.000,N2K,127250," + kHeadingName + ",  4,255,2,  3,1,1.0000,\r\n");

    // Reaching the cap with the last message loses nothing and warns of nothing.
    logger->clear();
    // A cap equal to the message count is reached only by the last message, so there is nothing
    // left to warn about.
    EXPECT_TRUE(CappedExport(base, doc.begin(), doc.end(), 4, 4).exportDocument(logger, &pgns, &options, userUnits, {}));
    EXPECT_FALSE(logger->contains("stopped"));
}

TEST_F(DecodedCsvTest, CancelKeepsTheLinesWrittenAndReportsNoSuccess)
{
    // 600 headings, 1 ms apart, so every row falls within the first second.
    for (uint32_t i = 0; i < 600; ++i)
        add(MV_N2K, kHeading, i);
    done();
    const std::string base = dir.file("cancel");
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    DecodedCsvOptions options;
    options.diagnostic_log = true;
    // Progress is asked every 256 elements. Answering false at 256 stops the export after rows 0
    // to 255, and run returns false.
    EXPECT_FALSE(run(base, {127250}, options, [&](uint64_t done, uint64_t total) {
        calls.emplace_back(done, total);
        return done < 256;
    }));
    EXPECT_EQ(calls, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 600}, {256, 600}}));
    const std::string csv = readFile(base + ".n2kdecoded.csv");
    // The header plus 256 lines: the lines already written stay in the file.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 257) << "header and rows 0 to 255";
    EXPECT_TRUE(readFile(base + ".n2kdecoded.log").find("Lines exported: 256\r\n") != std::string::npos);
    EXPECT_EQ(logger->entries(), (std::vector<Velmora::Test::LogEntry>{
                                     {0, "Export cancelled at 256/600 elements"},
                                     {0, "Exported 256 Lines to " + base + ".n2kdecoded.csv"},
                                     {0, "Diagnostic log: " + base + ".n2kdecoded.log"}}));

    // A roll-up stops collecting and writes the periods of what it has.
    logger->clear();
    options.rollup_seconds = 1;
    // The roll-up stops collecting at element 256, then still writes the periods for the rows it
    // has. Its total is 601: 600 rows plus (599 - 0) / 1000 + 1 periods.
    EXPECT_FALSE(run(base, {127250}, options, [](uint64_t done, uint64_t) { return done < 256; }));
    EXPECT_EQ(readFile(base + ".n2kdecoded.csv"), "Index,Time,Heading,Reserved,\r\n"
                                                  "0,00.000,0.4546,111111,\r\n"
                                                  "1,01.000,0.4546,111111,\r\n");
    EXPECT_EQ(logger->entries(), (std::vector<Velmora::Test::LogEntry>{
                                     {0, "Export cancelled at 256/601 elements"},
                                     {0, "Exported 2 Rows to " + base + ".n2kdecoded.csv"},
                                     {0, "Diagnostic log: " + base + ".n2kdecoded.log"}}));
}

TEST_F(DecodedCsvTest, AFolderThatCannotBeWrittenOrAFullDiskIsAFailure)
{
    addMixedLog();
    DecodedCsvOptions options;
    options.diagnostic_log = true;
    // The folder does not exist, so both opens fail. The log is opened first, so its failure is
    // logged first.
    const std::string missing = dir.file("missing/log");
    EXPECT_FALSE(run(missing, {127250}, options));
    EXPECT_EQ(logger->entries(), (std::vector<Velmora::Test::LogEntry>{
                                     {ErrCode::CouldNotOpen, "Failed to open export file: " + missing + ".n2kdecoded.log"},
                                     {ErrCode::CouldNotOpen, "Failed to open export file: " + missing + ".n2kdecoded.csv"}}));

    // A disk that fills up half-way leaves neither file, and an earlier CSV
    // of that name as it was.
    logger->clear();
    const std::string base = dir.file("full");
    // An earlier CSV of the same name, which must survive the failed run.
    std::ofstream(base + ".n2kdecoded.csv", std::ios::binary) << "earlier";
    {
        // Limits written file sizes to 300 bytes within this scope, so the CSV write fails part
        // way through.
        ExportTest::FileSizeLimit limit(300);
        ASSERT_TRUE(limit.active);
        EXPECT_FALSE(run(base, {130306, 127250}, options));
    }
    EXPECT_EQ(logger->entries(), (std::vector<Velmora::Test::LogEntry>{
                                     {ErrCode::Generic, "Failed to write export file: " + base + ".n2kdecoded.csv"}}));
    EXPECT_EQ(readFile(base + ".n2kdecoded.csv"), "earlier");
    // No temporary or partial file is left beside the earlier CSV.
    EXPECT_EQ(ExportTest::filesIn(dir.dir), (std::vector<std::string>{"full.n2kdecoded.csv"}));
}

// A log that cannot be made keeps the new CSV out too: the earlier CSV stays
// beside the log that describes it.
TEST_F(DecodedCsvTest, ALogThatCannotBeOpenedLeavesBothEarlierFiles)
{
    addMixedLog();
    const std::string base = dir.file("run");
    std::ofstream(base + ".n2kdecoded.csv", std::ios::binary) << "earlier";
    // The log's name is a link into a folder that is not there.
    std::filesystem::create_symlink("missing/run.log", base + ".n2kdecoded.log");
    DecodedCsvOptions options;
    options.diagnostic_log = true;
    // Both modes must fail on the log before replacing the CSV.
    for (uint32_t rollUp : {0u, 10u}) {
        SCOPED_TRACE(rollUp);
        options.rollup_seconds = rollUp;
        logger->clear();
        EXPECT_FALSE(run(base, {127250}, options));
        EXPECT_EQ(logger->entries(), (std::vector<Velmora::Test::LogEntry>{
                                         {ErrCode::CouldNotOpen, "Failed to open export file: " + base + ".n2kdecoded.log"}}));
        EXPECT_EQ(readFile(base + ".n2kdecoded.csv"), "earlier");
        EXPECT_TRUE(std::filesystem::is_symlink(base + ".n2kdecoded.log"));
        EXPECT_EQ(ExportTest::filesIn(dir.dir), (std::vector<std::string>{"run.n2kdecoded.csv", "run.n2kdecoded.log"}));
    }
}

// Only a cell that is exactly "Data not available" becomes empty when nulling is on. Commas,
// quotes and line breaks make the cell quoted, with each quote doubled.
TEST(DecodedCsvCells, FormatCsvCell)
{
    EXPECT_EQ(DecodedCsvExport::formatCsvCell("Data not available", true), "");
    EXPECT_EQ(DecodedCsvExport::formatCsvCell("Data not available", false), "Data not available");
    EXPECT_EQ(DecodedCsvExport::formatCsvCell("Data not available ", true), "Data not available ");
    EXPECT_EQ(DecodedCsvExport::formatCsvCell("1,5", false), "\"1,5\"");
    EXPECT_EQ(DecodedCsvExport::formatCsvCell("say \"hi\"", false), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(DecodedCsvExport::formatCsvCell("a\r\nb", false), "\"a\r\nb\"");
    EXPECT_EQ(DecodedCsvExport::formatCsvCell("plain", true), "plain");
}

namespace {

// A position of the given whole degrees of latitude and 2 degrees of longitude.
Bytes positionAt(uint8_t source, uint32_t degrees)
{
    // At the 1e-7 degree scale, 1 degree is raw 10,000,000 and the cell 1.0000000. The longitude
    // bytes match those of position().
    const uint32_t raw = degrees * 10'000'000u;
    return Velmora::Test::ktf92({129025, source, 255, 2}, {uint8_t(raw), uint8_t(raw >> 8), uint8_t(raw >> 16),
                                                           uint8_t(raw >> 24), 0x00, 0x2D, 0x31, 0x01});
}

} // namespace

TEST_F(DecodedCsvTest, ManyRowsKeepTheirOrderAndPositionsAcrossBatches)
{
    // 1000 rows: a new position from source 49 every 150 rows, one from
    // source 50 every 100 rows, headings in between.
    std::string want = "Line,Time,Latitude (Degrees),Longitude (Degrees),Type,PGN,Name,Src,Dest,Pri,Size,"
                       "SID,Heading,Deviation,Variation,Reference,Reserved,\r\n";
    // The heading in degrees.
    const std::string userHeadingCells = "Data not available,26.047,Data not available,Data not available,1 (Magnetic),111111,";
    std::string latitude;
    std::string longitude;
    uint64_t lines = 0;
    uint64_t lastLineRow = 0;
    // Rows are 10 ms apart. The expected CSV is built alongside the document, holding only the
    // first 600 heading lines.
    for (uint32_t i = 0; i < 1000; ++i) {
        // Rows 7, 157, 307, ... carry source-49 positions of 1, 2, 3, ... degrees. Each new
        // position changes the latitude that the following heading lines expect.
        if (i % 150 == 7) {
            const uint32_t degrees = i / 150 + 1;
            add(MV_N2K, positionAt(49, degrees), i * 10);
            latitude = format("{}.0000000", degrees);
            longitude = "2.0000000";
        } else if (i % 100 == 3) {
            // Source-50 positions at rows 3, 103, ...; these must never reach the cache.
            add(MV_N2K, positionAt(50, 9), i * 10);
        } else {
            add(MV_N2K, kHeading, i * 10);
            if (++lines <= 600) {
                // The Time cell for row i is i*10 ms as "ss.mmm". Row 7's position is the first,
                // so the lines before it have empty position cells.
                want += format("{},{:02}.{:03},", i, i * 10 / 1000, i * 10 % 1000) + latitude + "," + longitude +
                        ",N2K,127250," + kHeadingName + ",  4,255,2,  8," + userHeadingCells + "\r\n";
                lastLineRow = i;
            }
        }
    }
    done();
    DecodedCsvOptions options;
    options.user_units = true;
    options.include_position = true;
    options.gps_source = 49;
    options.diagnostic_log = true;
    const std::vector<uint32_t> pgns{127250};
    const std::string base = dir.file("many");
    // With user units on, the heading cells are in degrees while the position cells stay in
    // decimal degrees.
    EXPECT_TRUE(CappedExport(base, doc.begin(), doc.end(), 600, 600).exportDocument(logger, &pgns, &options, userUnits, {}));
    EXPECT_TRUE(readFile(base + ".n2kdecoded.csv") == want) << "the CSV differs from the rows expected";

    // The log stops at the last line written, with the cache as it stood then.
    const std::string log = readFile(base + ".n2kdecoded.log");
    auto occurrences = [&](const std::string& part) {
        size_t n = 0;
        for (size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1))
            ++n;
        return n;
    };
    // Up to row 611: positions of source 49 at rows 7 to 607, of source 50 at rows 3 to 603.
    EXPECT_EQ(occurrences("  [POS] "), 5u + 7u);
    EXPECT_EQ(occurrences(" SKIPPED (want Src 49)"), 7u);
    EXPECT_TRUE(log.ends_with("Lines exported: 600\r\n"
                              "Position cache updates: 5\r\n"
                              "Final cache: lat=\"5.0000000\" lon=\"2.0000000\"\r\n"))
        << log.substr(log.size() - 200);
    EXPECT_TRUE(logger->has(1, format("Decoded CSV export stopped at 600 lines; the rows after row {} were not exported",
                                      lastLineRow)));
}

TEST_F(DecodedCsvTest, OneThreadAndSeveralWriteTheSameFiles)
{
    // Many batches of PGNs whose field lists the length or the data shape
    // (strings, counted sets), lengths that vary, sentences and positions.
    const uint32_t pgns[] = {127250, 130306, 129025, 129029, 126996, 126998, 126464, 129540, 60928};
    uint64_t seed = 11;
    // A fixed-seed linear congruential generator, so both thread settings export the same
    // document.
    auto next = [&seed] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(seed >> 33);
    };
    for (uint32_t i = 0; i < 3000; ++i) {
        if (i % 97 == 5) {
            add(MV_N183, kSentence, i * 3);
            continue;
        }
        const uint32_t pgn = pgns[next() % std::size(pgns)];
        // Lengths 1 to 8 for PGNs of one frame, 1 to 60 for the others. The random data gives
        // truncated and odd field values.
        Bytes data(1 + next() % (pgn == 127250 || pgn == 130306 || pgn == 129025 || pgn == 60928 ? 8 : 60));
        for (uint8_t& b : data)
            b = static_cast<uint8_t>(next());
        // Sources 0 to 2, so gps_source 1 makes only some positions count.
        add(MV_N2K, Velmora::Test::ktf92({pgn, static_cast<uint8_t>(next() % 3), 255, 2}, data), i * 3);
    }
    done();
    const std::vector<uint32_t> listed(std::begin(pgns), std::end(pgns));
    DecodedCsvOptions plain;
    DecodedCsvOptions full;
    full.user_units = true;
    full.include_position = true;
    full.gps_source = 1;
    full.diagnostic_log = true;
    // Both the plain options and the full set must give identical files under one thread and under
    // four.
    for (const DecodedCsvOptions& options : {plain, full}) {
        std::string csv[2];
        std::string log[2];
        const char* threads[2] = {"1", "4"};
        for (int t = 0; t < 2; ++t) {
            // The export reads VELMORA_THREADS. It is unset after each option set so that later
            // tests get the default.
            ASSERT_EQ(setenv("VELMORA_THREADS", threads[t], 1), 0);
            // One name for both: the log names the file.
            const std::string base = dir.file("threads");
            EXPECT_TRUE(run(base, listed, options));
            csv[t] = readFile(base + ".n2kdecoded.csv");
            if (options.diagnostic_log)
                log[t] = readFile(base + ".n2kdecoded.log");
        }
        unsetenv("VELMORA_THREADS");
        // Checks that the random messages really produced lines, so the comparison is not between
        // two near-empty files.
        EXPECT_GT(csv[0].size(), 3000u * 40);
        EXPECT_TRUE(csv[0] == csv[1]) << "the CSV differs between one thread and several";
        EXPECT_TRUE(log[0] == log[1]) << "the diagnostic log differs between one thread and several";
    }
}

TEST_F(DecodedCsvTest, CancelAndCapPastTheFirstThousandsOfRowsStopAtTheirRow)
{
    for (uint32_t i = 0; i < 5000; ++i)
        add(MV_N2K, kHeading, i);
    done();
    const std::string base = dir.file("later");
    const std::vector<uint32_t> pgns{127250};
    DecodedCsvOptions options;
    uint64_t calls = 0;
    // Calls come at 0, 256, 512 and so on; 4608 is 18 × 256, the first answer that stops the
    // export.
    EXPECT_FALSE(run(base, pgns, options, [&](uint64_t done, uint64_t) {
        EXPECT_EQ(done, calls++ * 256);
        return done < 4608;
    }));
    std::string csv = readFile(base + ".n2kdecoded.csv");
    // The header and rows 0 to 4607; the last line is row 4607 at 4.607 s.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 4608);
    EXPECT_TRUE(csv.ends_with("\r\n4607,04.607,N2K,127250," + kHeadingName + ",  4,255,2,  8," + kHeadingCells + "\r\n"));
    EXPECT_TRUE(logger->contains("Export cancelled at 4608/5000 elements"));

    logger->clear();
    // A cap of 4500 stops exactly there, past the first thousands of rows as well.
    EXPECT_TRUE(CappedExport(base, doc.begin(), doc.end(), 4500, 4500).exportDocument(logger, &pgns, &options, userUnits, {}));
    csv = readFile(base + ".n2kdecoded.csv");
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 4500);
    EXPECT_TRUE(logger->contains("Decoded CSV export stopped at 4500 lines; the rows after row 4499 were not exported"));
}

TEST_F(DecodedCsvTest, AListedPgnKeepsItsColumnsAmongManyOthers)
{
    // Forty PGNs, one of them listed and met after all the others, twice:
    // the walks keep an entry per PGN they meet and must tell them apart.
    auto others = [&](uint32_t ms) {
        // Thirty-nine other PGNs, 7 apart from 130000, each 10 ms apart.
        for (uint32_t i = 0; i < 39; ++i)
            add(MV_N2K, Velmora::Test::ktf92({130000 + 7 * i, 3, 255, 2}, {1, 2, 3, 4, 5, 6, 7, 8}), ms + 10 * i);
    };
    add(MV_TQR, {0x01, 0xEA, 0x03, 0x00, 0x00}, 0);
    others(0);
    add(MV_N2K, kHeadingOne, 1000);
    others(1000);
    add(MV_N2K, kHeadingOne, 2000);
    done();
    const std::string base = dir.file("log");
    EXPECT_TRUE(run(base, {127250}, {}));
    const std::string line = ",N2K,127250," + kHeadingName +
                             ",  4,255,2,  8,1,1.0000,Data not available,Data not available,1 (Magnetic),111111,\r\n";
    // Row 0 is the TQR row, rows 1 to 39 the others, so the headings are rows 40 and 80. Only
    // their lines appear.
    EXPECT_EQ(readFile(base + ".n2kdecoded.csv"),
              "Line,Time,Type,PGN,Name,Src,Dest,Pri,Size,SID,Heading,Deviation,Variation,Reference,Reserved,\r\n"
              "40,01.000" + line + "80,02.000" + line);
}

TEST_F(DecodedCsvTest, BlocksOfPgnsMetLateOrWidenedLateStillCount)
{
    // The heading is met whole at once and can have no more fields; the
    // header still reads on past thousands of rows for the wind, met last, and
    // for the PGN list, whose later message lists more PGNs.
    const Bytes listOfOne = Velmora::Test::ktf92({126464, 4, 255, 6}, {0x00, 0x12, 0xF1, 0x01});
    const Bytes listOfThree =
        Velmora::Test::ktf92({126464, 4, 255, 6}, {0x00, 0x12, 0xF1, 0x01, 0x11, 0xF8, 0x01, 0x02, 0xFD, 0x01});
    // The heading at row 0 is already full width; a one-PGN list follows, then 5000 headings, the
    // wind and a three-PGN list at the end.
    add(MV_N2K, kHeadingOne, 0);
    add(MV_N2K, listOfOne, 1);
    for (uint32_t i = 0; i < 5000; ++i)
        add(MV_N2K, kHeadingOne, 2 + i);
    add(MV_N2K, kWind, 6000);
    add(MV_N2K, listOfThree, 6001);
    done();
    const std::string heading = ",N2K,127250," + kHeadingName +
                                ",  4,255,2,  8,1,1.0000,Data not available,Data not available,1 (Magnetic),111111,\r\n";
    const std::string list = ",N2K,126464,\"PGN List - Transmit PGNs group function\",  4,255,6,";
    const std::string wind = ",N2K,130306,\"Wind Data\",  9,255,2,  8,";
    const std::string windCells = "1,3.00,1.0000,2 (Apparent),111111111111111111111,\r\n";
    // The expected start and end of the CSV for two PGN lists, one without and one with the PGN
    // list 126464.
    const struct {
        std::vector<uint32_t> pgns;
        std::string head;
        std::string tail;
    } cases[] = {
        // Every PGN met is settled long before the wind comes.
        {{127250, 130306},
         "Line,Time,Type,PGN,Name,Src,Dest,Pri,Size,SID,Heading,Deviation,Variation,Reference,Reserved,"
         "SID,Wind Speed,Wind Angle,Reference,Reserved,\r\n"
         "0,00.000" + heading + "2,00.002" + heading,
         "5001,05.001" + heading + "5002,06.000" + wind + ",,,,,," + windCells},
        {{127250, 126464, 130306},
         "Line,Time,Type,PGN,Name,Src,Dest,Pri,Size,SID,Heading,Deviation,Variation,Reference,Reserved,"
         "Function Code,PGN,PGN,PGN,SID,Wind Speed,Wind Angle,Reference,Reserved,\r\n"
         "0,00.000" + heading + "1,00.001" + list + "  4,,,,,,,0 (Transmit PGN list),127250,\r\n" +
             "2,00.002" + heading,
         "5001,05.001" + heading + "5002,06.000" + wind + ",,,,,,,,,," + windCells + "5003,06.001" + list +
             " 10,,,,,,,0 (Transmit PGN list),127250,129041,130306,\r\n"},
    };
    for (const auto& c : cases) {
        const std::string base = dir.file("late");
        EXPECT_TRUE(run(base, c.pgns, {}));
        const std::string csv = readFile(base + ".n2kdecoded.csv");
        EXPECT_TRUE(csv.starts_with(c.head)) << csv.substr(0, 600);
        EXPECT_TRUE(csv.ends_with(c.tail)) << csv.substr(csv.size() - 600);
    }
}

TEST_F(DecodedCsvTest, LineNumbersAndTimesAcrossTheirDigits)
{
    // Rows 0 to 1199 at 997 ms apart, so that both the row numbers and the
    // seconds pass 9, 99 and 999; sentences between them, one run of twenty.
    std::string want = "Line,Time,Type,PGN,Name,Src,Dest,Pri,Size,"
                       "SID,Heading,Deviation,Variation,Reference,Reserved,\r\n";
    for (uint32_t i = 0; i < 1200; ++i) {
        const uint32_t ms = i * 997;
        if (i % 50 == 7 || (i >= 500 && i < 520)) {
            add(MV_N183, kSentence, ms);
            want += "NMEA 0183 Line : Not decoded yet\r\n";
            continue;
        }
        add(MV_N2K, kHeading, ms);
        want += format("{},{:02}.{:03},N2K,127250,", i, ms / 1000, ms % 1000) + kHeadingName + ",  4,255,2,  8," +
                kHeadingCells + "\r\n";
    }
    done();
    const std::string base = dir.file("numbers");
    EXPECT_TRUE(run(base, {127250}, {}));
    const std::string csv = readFile(base + ".n2kdecoded.csv");
    EXPECT_TRUE(csv == want) << "the CSV differs from the rows expected";
}

TEST_F(DecodedCsvTest, TheHeaderReadsOnWhereALaterRowCanStillWidenABlock)
{
    // Once a PGN's block is as wide as any of its messages can be, the header
    // pass may pass its rows by; so may it a message whose length its PGN's
    // messages met already, for a PGN whose fields follow from the length
    // (the PGN list). Every other row must still be read, and the rows passed
    // by still count towards the line cap.
    const Velmora::Test::CanHeader heading{127250, 4, 255, 2};
    const Velmora::Test::CanHeader wind{130306, 9, 255, 2};
    const Bytes headingFull{0x01, 0x10, 0x27, 0xFF, 0x7F, 0xFF, 0x7F, 0xFD};
    const Bytes windFull{0x01, 0x2C, 0x01, 0x10, 0x27, 0xFA, 0xFF, 0xFF};
    const Bytes windShort{0x01, 0x2C, 0x01};
    const Bytes listOfOne = Velmora::Test::ktf93({126464, 4, 255, 6}, 0, {0x00, 0x12, 0xF1, 0x01});
    const Bytes listOfThree =
        Velmora::Test::ktf93({126464, 4, 255, 6}, 0, {0x00, 0x12, 0xF1, 0x01, 0x11, 0xF8, 0x01, 0x02, 0xFD, 0x01});
    // Lowers the frame's second byte by one, so the frame's length no longer matches its bytes.
    Bytes badLength = Velmora::Test::ktf93(wind, 0, windFull);
    badLength[1] = static_cast<uint8_t>(badLength[1] - 1);
    const std::string sentence = Velmora::Test::pvmqbSentence(Velmora::Test::ktf95(0, wind, windFull));
    const Bytes wrappedWind(sentence.begin(), sentence.end());
    // PGN lists of one, two and three PGNs: 4, 7 and 10 data bytes.
    const Velmora::Test::CanHeader list{126464, 4, 255, 6};
    const Bytes pgnsOne{0x00, 0x12, 0xF1, 0x01};
    const Bytes pgnsTwo{0x00, 0x12, 0xF1, 0x01, 0x11, 0xF8, 0x01};
    const Bytes pgnsThree{0x00, 0x12, 0xF1, 0x01, 0x11, 0xF8, 0x01, 0x02, 0xFD, 0x01};
    const std::string wrappedTwoText = Velmora::Test::pvmqbSentence(Velmora::Test::ktf95(0, list, pgnsTwo));
    const Bytes wrappedTwo(wrappedTwoText.begin(), wrappedTwoText.end());

    struct Row {
        uint8_t content;
        Bytes bytes;
        uint8_t container = 0;
        uint32_t storedPgn = 0;
    };
    // The heading settled at once, then met again in every kind of carrier.
    std::vector<Row> headings;
    // Sixty rounds of five carriers of the same full heading: 300 rows after which the heading
    // block can widen no further.
    for (int i = 0; i < 60; ++i) {
        headings.push_back({MV_CANPACKET95, Velmora::Test::ktf95(0, heading, headingFull)});
        headings.push_back({MV_N2K, Velmora::Test::ktf92(heading, headingFull)});
        headings.push_back({MV_N2K, Velmora::Test::ktf93(heading, 0, headingFull)});
        headings.push_back({MV_N2K, Velmora::Test::ktf94(heading, headingFull)});
        headings.push_back({MV_N2K, Velmora::Test::ktfD0(heading, 0, headingFull)});
    }
    // A frame with one of its length bytes off.
    auto broken = [](Bytes frame, size_t at, int by) {
        frame[at] = static_cast<uint8_t>(frame[at] + by);
        return frame;
    };
    const Bytes badTotal = broken(Velmora::Test::ktfD0(wind, 0, windFull), 1, +1);
    // Past the first piece of the header pass (4096 rows).
    const std::vector<Row> manyHeadings(5000, Row{MV_CANPACKET95, Velmora::Test::ktf95(0, heading, headingFull)});
    auto listIn93 = [&](const Bytes& pgns) { return Row{MV_N2K, Velmora::Test::ktf93(list, 0, pgns)}; };
    // Joins the parts into one row list, in order.
    auto log = [&](std::initializer_list<std::vector<Row>> parts) {
        std::vector<Row> rows;
        for (const std::vector<Row>& part : parts)
            rows.insert(rows.end(), part.begin(), part.end());
        return rows;
    };
    const std::string fixed = "Line,Time,Type,PGN,Name,Src,Dest,Pri,Size,";
    const std::string headingNames = "SID,Heading,Deviation,Variation,Reference,Reserved,";
    const std::string windNames = "SID,Wind Speed,Wind Angle,Reference,Reserved,";
    const std::string listOne = "Function Code,PGN,";
    const std::string listTwo = "Function Code,PGN,PGN,";
    const std::string listThree = "Function Code,PGN,PGN,PGN,";
    // Each case gives its rows, its PGN list, a line cap, and the header expected; the header
    // shows which late rows widened a block.
    const struct {
        const char* what;
        std::vector<Row> rows;
        std::vector<uint32_t> pgns;
        uint64_t cap;
        std::string header;
    } cases[] = {
        {"a CAN packet widens late",
         log({{{MV_CANPACKET95, Velmora::Test::ktf95(0, wind, windShort)}},
              headings,
              {{MV_N2K, Velmora::Test::ktf93(wind, 0, windFull)}}}),
         {127250, 130306}, kCsvLineCap, fixed + windNames + headingNames},
        {"a carrier widens late",
         log({{{MV_N2K, Velmora::Test::ktf93(wind, 0, windShort)}},
              headings,
              {{MV_CANPACKET95, Velmora::Test::ktf95(0, wind, windFull)}}}),
         {127250, 130306}, kCsvLineCap, fixed + windNames + headingNames},
        {"a reassembled message widens late",
         log({{{MV_N2K, Velmora::Test::ktf92(wind, windShort)}},
              headings,
              {{MV_N2K, Velmora::Test::ktfD0(wind, 0, windFull)}}}),
         {127250, 130306}, kCsvLineCap, fixed + windNames + headingNames},
        {"a carrier to send widens late",
         log({{{MV_N2K, Velmora::Test::ktfD0(wind, 0, windShort)}},
              headings,
              {{MV_N2K, Velmora::Test::ktf94(wind, windFull)}}}),
         {127250, 130306}, kCsvLineCap, fixed + windNames + headingNames},
        {"a message in a sentence widens late",
         log({{{MV_N2K, Velmora::Test::ktf93(wind, 0, windShort)}},
              headings,
              {{MV_CANPACKET95, wrappedWind, MV_N183}}}),
         {127250, 130306}, kCsvLineCap, fixed + windNames + headingNames},
        // The stored PGN says heading, whose block is settled; the frame says wind.
        {"the frame's PGN, not the stored one",
         log({{{MV_N2K, Velmora::Test::ktf93(wind, 0, windShort)}},
              headings,
              {{MV_CANPACKET95, Velmora::Test::ktf95(0, wind, windFull), 0, 127250}}}),
         {127250, 130306}, kCsvLineCap, fixed + windNames + headingNames},
        // A carrier whose length byte is off is no message and widens nothing.
        {"a frame that does not hold",
         log({{{MV_N2K, Velmora::Test::ktf93(wind, 0, windShort)}}, headings, {{MV_N2K, badLength}}}),
         {127250, 130306}, kCsvLineCap, fixed + "SID,Wind Speed," + headingNames},
        {"a reassembled message that does not hold",
         log({{{MV_N2K, Velmora::Test::ktf93(wind, 0, windShort)}}, headings, {{MV_N2K, badTotal}}}),
         {127250, 130306}, kCsvLineCap, fixed + "SID,Wind Speed," + headingNames},
        {"a CAN packet that does not hold",
         log({{{MV_N2K, Velmora::Test::ktf93(wind, 0, windShort)}},
              headings,
              {{MV_CANPACKET95, broken(Velmora::Test::ktf95(0, wind, windFull), 1, +1)}}}),
         {127250, 130306}, kCsvLineCap, fixed + "SID,Wind Speed," + headingNames},
        {"a carrier whose data length does not hold",
         log({{{MV_N2K, Velmora::Test::ktf93(wind, 0, windShort)}},
              headings,
              {{MV_N2K, broken(Velmora::Test::ktf92(wind, windFull), 8, +1)}}}),
         {127250, 130306}, kCsvLineCap, fixed + "SID,Wind Speed," + headingNames},
        // Messages: the short list, three headings; the unlisted winds count
        // for nothing, so that the longer list is the fifth message.
        {"rows passed by count towards the cap",
         log({{{MV_N2K, listOfOne}},
              std::vector<Row>(3, Row{MV_CANPACKET95, Velmora::Test::ktf95(0, heading, headingFull)}),
              std::vector<Row>(2, Row{MV_CANPACKET95, Velmora::Test::ktf95(0, wind, windFull)}),
              {{MV_N2K, listOfThree}}}),
         {127250, 126464}, 4, fixed + "Function Code,PGN," + headingNames},
        {"unlisted rows and frames that do not hold do not count towards the cap",
         log({{{MV_N2K, listOfOne}},
              std::vector<Row>(3, Row{MV_CANPACKET95, Velmora::Test::ktf95(0, heading, headingFull)}),
              {{MV_N2K, broken(Velmora::Test::ktf93(heading, 0, headingFull), 1, -1)},
               {MV_N2K, broken(Velmora::Test::ktf92(heading, headingFull), 8, +1)},
               {MV_N2K, broken(Velmora::Test::ktfD0(heading, 0, headingFull), 1, +1)},
               {MV_CANPACKET95, broken(Velmora::Test::ktf95(0, heading, headingFull), 1, +1)}},
              std::vector<Row>(2, Row{MV_CANPACKET95, Velmora::Test::ktf95(0, wind, windFull)}),
              {{MV_N2K, listOfThree}}}),
         {127250, 126464}, 5, fixed + "Function Code,PGN,PGN,PGN," + headingNames},
        // A PGN list never settles: each new length is read.
        {"a longer list after shorter ones",
         log({{listIn93(pgnsOne)}, headings, {listIn93(pgnsOne), listIn93(pgnsTwo)}, headings, {listIn93(pgnsThree)}}),
         {126464, 127250}, kCsvLineCap, fixed + listThree + headingNames},
        {"a shorter list after a longer one",
         log({{listIn93(pgnsThree)}, headings, {listIn93(pgnsOne), listIn93(pgnsThree), listIn93(pgnsTwo)}}),
         {126464, 127250}, kCsvLineCap, fixed + listThree + headingNames},
        {"a longer list in other carriers",
         log({{listIn93(pgnsOne)}, headings, {{MV_N2K, Velmora::Test::ktf92(list, pgnsThree)}}}),
         {126464, 127250}, kCsvLineCap, fixed + listThree + headingNames},
        {"a longer list reassembled",
         log({{listIn93(pgnsOne)}, headings, {{MV_N2K, Velmora::Test::ktfD0(list, 0, pgnsThree)}}}),
         {126464, 127250}, kCsvLineCap, fixed + listThree + headingNames},
        {"a longer list to send",
         log({{listIn93(pgnsOne)}, headings, {{MV_N2K, Velmora::Test::ktf94(list, pgnsTwo)}}}),
         {126464, 127250}, kCsvLineCap, fixed + listTwo + headingNames},
        {"a longer list as a CAN packet",
         log({{listIn93(pgnsOne)}, headings, {{MV_CANPACKET95, Velmora::Test::ktf95(0, list, pgnsTwo)}}}),
         {126464, 127250}, kCsvLineCap, fixed + listTwo + headingNames},
        {"a longer list in a sentence",
         log({{listIn93(pgnsOne)}, headings, {{MV_CANPACKET95, wrappedTwo, MV_N183}}}),
         {126464, 127250}, kCsvLineCap, fixed + listTwo + headingNames},
        // Frames that hold a longer list but no message widen nothing, nor
        // does a data-length byte that announces a length met already.
        {"longer lists in frames that do not hold",
         log({{listIn93(pgnsOne)},
              headings,
              {{MV_N2K, broken(Velmora::Test::ktf93(list, 0, pgnsThree), 1, -1)},
               {MV_N2K, broken(Velmora::Test::ktf92(list, pgnsThree), 8, +1)},
               {MV_N2K, broken(Velmora::Test::ktfD0(list, 0, pgnsThree), 1, +1)},
               {MV_CANPACKET95, broken(Velmora::Test::ktf95(0, list, pgnsTwo), 1, +1)}}}),
         {126464, 127250}, kCsvLineCap, fixed + listOne + headingNames},
        {"a longer list whose data-length byte says a length met",
         log({{listIn93(pgnsOne)}, headings, {{MV_N2K, broken(Velmora::Test::ktf92(list, pgnsThree), 8, -6)}}}),
         {126464, 127250}, kCsvLineCap, fixed + listOne + headingNames},
        // The lengths met are those of the piece: the next one reads afresh.
        {"a longer list in a later piece",
         log({{listIn93(pgnsOne)}, manyHeadings, {listIn93(pgnsOne), listIn93(pgnsThree)}}),
         {126464, 127250}, kCsvLineCap, fixed + listThree + headingNames},
        {"a shorter list in a later piece",
         log({{listIn93(pgnsThree)}, manyHeadings, {listIn93(pgnsOne), listIn93(pgnsThree)}}),
         {126464, 127250}, kCsvLineCap, fixed + listThree + headingNames},
        // Lists of a length met, passed by, still count: the longer list is
        // the fourth message, past a cap of three.
        {"lists passed by count towards the cap",
         log({{listIn93(pgnsOne), listIn93(pgnsOne), listIn93(pgnsOne), listIn93(pgnsThree)}}),
         {126464, 127250}, 3, fixed + listOne},
        {"the list within the cap widens",
         log({{listIn93(pgnsOne), listIn93(pgnsOne), listIn93(pgnsOne), listIn93(pgnsThree)}}),
         {126464, 127250}, 4, fixed + listThree},
    };
    // Each case gets a fresh document built from its rows; Widening is judged by the header line
    // alone.
    for (const auto& c : cases) {
        TQRDoc rows;
        for (const Row& row : c.rows) {
            // A container of 0 means the row is stored with its content as the container too.
            // Otherwise it is the sentence container with the content inside.
            TQRElement e(0, ElementVariant(row.container ? row.container : row.content, row.content, 0), false,
                         row.bytes.data(), row.bytes.size());
            // The stored PGN is 0 except in the case where it names a settled PGN while the frame
            // holds another.
            e.setPgn(row.storedPgn);
            rows.addElement(std::move(e));
        }
        rows.refilter();
        const std::string base = dir.file("widen");
        DecodedCsvOptions options;
        EXPECT_TRUE(CappedExport(base, rows.begin(), rows.end(), c.cap, c.cap)
                        .exportDocument(logger, &c.pgns, &options, userUnits, {}))
            << c.what;
        const std::string csv = readFile(base + ".n2kdecoded.csv");
        // Compares only the header line, up to the first CRLF.
        EXPECT_EQ(csv.substr(0, csv.find("\r\n")), c.header) << c.what;
    }
}
