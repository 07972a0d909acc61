#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "exports/ExportText.h"

using namespace Velmora;

TEST(CsvCell, QuotesOnlyWhatNeedsIt)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"line\r\n", "\"line\r\n\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(csvCell(c.in), c.out) << c.in;
}

TEST(Extension, OnlyTheLastComponentCounts)
{
    struct Case {
        const char* path;
        const char* stem;
        const char* ext;
    } cases[] = {
        {"log.csv", "log", ".csv"},
        {"/data/run.2/log", "/data/run.2/log", ""},
        {"C:\\logs.old\\trip", "C:\\logs.old\\trip", ""},
        {"/a/b.tar.gz", "/a/b.tar", ".gz"},
        {"noext", "noext", ""},
        {"/dir/.hidden", "/dir/", ".hidden"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withoutExtension(c.path), c.stem) << c.path;
        EXPECT_EQ(extensionOf(c.path), c.ext) << c.path;
    }
}

TEST(CsvCell, AnyCellNeedsQuotesLooksAtEveryByteOfTheCellsOnly)
{
    // Cells of every length up to three blocks and more, behind a line start
    // full of commas and quotes that must not count; one byte that needs
    // quotes at each place in turn.
    const std::string lineStart(kCellsLookBehind, '"');
    for (size_t length = 1; length <= 50; ++length) {
        // "7,7,...": cells of one digit each, ending with a comma.
        std::string cells;
        while (cells.size() + 2 <= length)
            cells += "7,";
        cells.resize(length, ',');
        const size_t separators = static_cast<size_t>(std::count(cells.begin(), cells.end(), ','));
        const std::string line = lineStart + cells;
        const std::string_view view = std::string_view(line).substr(kCellsLookBehind);
        EXPECT_FALSE(anyCellNeedsQuotes(view, separators)) << length;
        EXPECT_TRUE(anyCellNeedsQuotes(view, separators - 1)) << length;
        for (size_t at = 0; at < length; ++at) {
            for (const char special : {'"', '\r', '\n', ','}) {
                std::string changed = lineStart + cells;
                const char was = changed[kCellsLookBehind + at];
                changed[kCellsLookBehind + at] = special;
                // A comma for a comma changes nothing; one for a digit adds a cell.
                const bool want = special != ',' || was != ',';
                EXPECT_EQ(anyCellNeedsQuotes(std::string_view(changed).substr(kCellsLookBehind), separators), want)
                    << "length " << length << ", byte " << at << ", " << int(special);
            }
        }
    }
    EXPECT_FALSE(anyCellNeedsQuotes(std::string_view(lineStart).substr(kCellsLookBehind), 0));

    // A line of thousands of cells: far more commas than a byte can count.
    std::string longLine = lineStart;
    for (int i = 0; i < 5000; ++i)
        longLine += "7,";
    const std::string_view longCells = std::string_view(longLine).substr(kCellsLookBehind);
    EXPECT_FALSE(anyCellNeedsQuotes(longCells, 5000));
    EXPECT_TRUE(anyCellNeedsQuotes(longCells, 4999));
}
