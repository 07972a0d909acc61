#include <gtest/gtest.h>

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
