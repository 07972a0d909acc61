/*
 * Checks the shape of the generated catalogue. Records must be sorted by formatter with their
 * index equal to their position. Each sentence's definitions must be a contiguous run of the field
 * table, in order and with no gaps, and every repeated group must lie inside its sentence. The six
 * sentences starting with '!' are named exactly. The tests also check that findN183Sentence finds
 * each record by its exact three-character formatter and nothing else. Finally,
 * n183FieldTokenCount must agree with the comma count of each definition's layout text.
 */
#include "protocol/n183/LibN183.h"
#include "protocol/n183/N183FieldInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

using namespace Velmora;

TEST(LibN183, SentenceTableIsConsistent)
{
    // Both counts are pinned, so changing the catalogue data changes them and fails here first.
    ASSERT_EQ(libN183SentenceTableSize, 193u);
    ASSERT_EQ(libN183FieldTableSize, 249u);
    // Entry 0 is a placeholder that sentences without definitions point at; it belongs to no
    // sentence.
    EXPECT_STREQ(libN183FieldTable[0].name, "Dummy field definition");

    size_t nextField = 1;
    std::set<std::string> encapsulation;
    for (size_t i = 0; i < libN183SentenceTableSize; ++i) {
        const LibN183Sentence_s& s = libN183SentenceTable[i];
        SCOPED_TRACE(s.address);
        // Five characters: a two-letter talker and a three-letter formatter.
        EXPECT_EQ(std::strlen(s.address), 5u);
        EXPECT_EQ(s.recordIndex, i);
        EXPECT_NE(std::strlen(s.name), 0u);
        if (i > 0) {
            // Comparing from address + 2 requires strictly ascending formatters, which also rules
            // out two records with the same formatter.
            EXPECT_LT(std::strcmp(libN183SentenceTable[i - 1].address + 2, s.address + 2), 0);
        }
        ASSERT_TRUE(s.startChar == '$' || s.startChar == '!');
        if (s.startChar == '!')
            encapsulation.insert(s.address);
        if (s.fieldCount == 0) {
            EXPECT_EQ(s.fields, &libN183FieldTable[0]);
            continue;
        }
        // The definitions of one sentence are contiguous and in table order.
        EXPECT_EQ(s.firstFieldIndex, nextField);
        EXPECT_EQ(s.fields, &libN183FieldTable[s.firstFieldIndex]);
        nextField += s.fieldCount;
        // Stops the test before the inner loop reads beyond the field table.
        ASSERT_LE(nextField, libN183FieldTableSize);
        for (size_t f = 0; f < s.fieldCount; ++f) {
            const LibN183Field_s& d = s.fields[f];
            EXPECT_NE(std::strlen(d.name), 0u);
            // A group lies inside its sentence's definitions.
            if (d.groupSize != 0) {
                // f + groupSize must not pass fieldCount, so every repetition of a group stays
                // within its own sentence's definitions.
                EXPECT_LE(f + d.groupSize, s.fieldCount);
                EXPECT_GT(d.maxRepeats, 0u);
            }
        }
    }
    // Together with the contiguity checks, every definition after the placeholder belongs to
    // exactly one sentence.
    EXPECT_EQ(nextField, libN183FieldTableSize);
    EXPECT_EQ(encapsulation, (std::set<std::string> {"AIABM", "AIBBM", "AIMEB", "IITTD", "AIVDM", "AIVDO"}));
}

TEST(LibN183, DefinitionCountsOfTheSplitSentences)
{
    // The formatters that have definitions, with their counts: 47 entries.
    const std::pair<const char*, unsigned> counts[] = {
        {"AAM", 4},  {"ABM", 8},  {"APB", 11}, {"BBM", 7},  {"BWC", 8},  {"BWR", 8},  {"DBT", 3},
        {"DPT", 3},  {"DSC", 11}, {"DSE", 6},  {"DTM", 6},  {"GGA", 10}, {"GLL", 5},  {"GNS", 11},
        {"GRS", 5},  {"GSA", 6},  {"GST", 8},  {"GSV", 7},  {"HDG", 3},  {"HDM", 1},  {"HDT", 1},
        {"HSC", 2},  {"MDA", 11}, {"MTW", 1},  {"MWD", 4},  {"MWV", 2},  {"RMA", 9},  {"RMB", 12},
        {"RMC", 10}, {"ROT", 1},  {"RPM", 3},  {"RSA", 2},  {"THS", 2},  {"VBW", 6},  {"VDM", 6},
        {"VDO", 6},  {"VDR", 3},  {"VHW", 4},  {"VLW", 4},  {"VTG", 5},  {"VWR", 4},  {"WCV", 2},
        {"WPL", 3},  {"XTE", 5},  {"ZDA", 3},  {"ZFO", 3},  {"ZTG", 3},
    };
    unsigned withFields = 0;
    for (size_t i = 0; i < libN183SentenceTableSize; ++i)
        withFields += libN183SentenceTable[i].fieldCount != 0;
    // The count must match too, so a sentence gaining definitions without being listed here fails.
    EXPECT_EQ(withFields, std::size(counts));
    for (const auto& [formatter, count] : counts) {
        const LibN183Sentence_s* s = findN183Sentence(formatter);
        ASSERT_NE(s, nullptr) << formatter;
        EXPECT_EQ(s->fieldCount, count) << formatter;
    }
    // XDR is in the catalogue with no definitions, so its tokens show without names.
    EXPECT_EQ(findN183Sentence("XDR")->fieldCount, 0u);
    EXPECT_STREQ(findN183Sentence("RMC")->name, "Recommended Minimum Specific GNSS Data");
}

TEST(LibN183, FindSentenceByFormatter)
{
    const LibN183Sentence_s* rmc = findN183Sentence("RMC");
    ASSERT_NE(rmc, nullptr);
    EXPECT_STREQ(rmc->address, "GPRMC");
    // The lookup is exact. Two characters, lower case, four characters, an empty string, null and
    // keys outside the table's range all find nothing.
    EXPECT_EQ(findN183Sentence("RM"), nullptr);
    EXPECT_EQ(findN183Sentence("rmc"), nullptr);
    EXPECT_EQ(findN183Sentence("RMCX"), nullptr);
    EXPECT_EQ(findN183Sentence(""), nullptr);
    EXPECT_EQ(findN183Sentence(nullptr), nullptr);
    EXPECT_EQ(findN183Sentence("AAA"), nullptr);
    EXPECT_EQ(findN183Sentence("ZZZ"), nullptr);
    EXPECT_EQ(findN183Sentence("\xFF\xFF\xFF"), nullptr);
    // The first and last formatters in the alphabet are found, which tests both ends of the range.
    ASSERT_NE(findN183Sentence("AAM"), nullptr);
    EXPECT_STREQ(findN183Sentence("AAM")->address, "GPAAM");
    ASSERT_NE(findN183Sentence("ZZU"), nullptr);
    EXPECT_STREQ(findN183Sentence("ZZU")->address, "GPZZU");
    // The record's own address comes back, talker included, and that talker is not always "GP".
    EXPECT_STREQ(findN183Sentence("LR1")->address, "IILR1");

    // Every record is found by its own formatter, and a key between two
    // neighbours finds nothing.
    for (size_t i = 0; i < libN183SentenceTableSize; ++i) {
        const LibN183Sentence_s& s = libN183SentenceTable[i];
        // address + 2 is the formatter, and lookup must return this very record.
        EXPECT_EQ(findN183Sentence(s.address + 2), &s) << s.address;
        // A key one character longer than a real formatter must not match by prefix.
        std::string after = std::string(s.address + 2) + "A";
        EXPECT_EQ(findN183Sentence(after.c_str()), nullptr) << after;
    }
}

// Laying out the definitions of a sentence over its tokens: the catalogue's
// token layouts agree with the number of tokens each definition takes.
TEST(LibN183, LayoutsAgreeWithTheTokenRule)
{
    // Starts at 1 to skip the placeholder, whose text need not follow the rule.
    for (size_t i = 1; i < libN183FieldTableSize; ++i) {
        const LibN183Field_s& d = libN183FieldTable[i];
        // Tokens are one more than the commas in the layout text, so "x,x" means two.
        size_t tokens = 1;
        for (const char* c = d.text; *c != '\0'; ++c)
            tokens += *c == ',';
        EXPECT_EQ(n183FieldTokenCount(d), tokens) << d.name << " " << d.text;
    }
}
