// Rows listed by the elements left out give the same row to element mapping
// as a plain list of the rows would.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "document/RowIndex.h"

namespace Velmora {
namespace {

// Each case gives an element count, the ascending list of elements left out, the row count
// expected and a few row-to-element probes. Every row is then checked against a hand-built list,
// by lookup and by walks from several start rows.
TEST(RowIndex, AllButTheElementsLeftOut)
{
    struct Case {
        const char* name;
        size_t elements;
        std::vector<uint32_t> left;
        size_t rows;                                    // expected count
        std::vector<std::pair<size_t, uint32_t>> probes; // expected row -> element
    };
    // Elements 100 to 899 left out of 1000 leave 200 rows: rows 0 to 99 map to themselves, and row
    // 100 jumps to element 900.
    std::vector<uint32_t> longRun;
    for (uint32_t e = 100; e < 900; ++e)
        longRun.push_back(e);
    // Around block borders: 255, 256 and 257 out make row 255 map to 258. Then 511 out makes row
    // 508 map to 512, and 599 out leaves 595 rows, the last mapping to 598.
    const Case cases[] = {
        {"none left out", 10, {}, 10, {{0, 0}, {9, 9}}},
        {"the first", 10, {0}, 9, {{0, 1}, {8, 9}}},
        {"the last", 10, {9}, 9, {{0, 0}, {8, 8}}},
        {"a run inside", 10, {3, 4, 5}, 7, {{2, 2}, {3, 6}, {6, 9}}},
        {"both ends", 10, {0, 1, 8, 9}, 6, {{0, 2}, {5, 7}}},
        {"around block borders", 600, {255, 256, 257, 511, 599}, 595,
         {{254, 254}, {255, 258}, {256, 259}, {507, 510}, {508, 512}, {594, 598}}},
        {"a run longer than blocks", 1000, longRun, 200, {{99, 99}, {100, 900}, {199, 999}}},
    };
    for (const Case& c : cases) {
        RowIndex rows;
        rows.setAllBut(c.elements, c.left);
        ASSERT_EQ(rows.size(), c.rows) << c.name;
        for (const auto& [row, element] : c.probes)
            EXPECT_EQ(rows[row], element) << c.name << " row " << row;
        // Every row, against the elements not left out in order, looked up
        // and walked.
        std::vector<uint32_t> expected;
        // k advances through the left-out list in step with e, which works only because that list
        // is ascending and free of duplicates, as every case here gives it.
        size_t k = 0;
        for (uint32_t e = 0; e < c.elements; ++e) {
            if (k < c.left.size() && c.left[k] == e)
                ++k;
            else
                expected.push_back(e);
        }
        ASSERT_EQ(expected.size(), c.rows) << c.name;
        for (size_t row = 0; row < c.rows; ++row)
            ASSERT_EQ(rows[row], expected[row]) << c.name << " row " << row;
        // Walks from the first row and from each probed one, to the end.
        std::vector<size_t> starts = {0};
        for (const auto& probe : c.probes)
            starts.push_back(probe.first);
        for (const size_t from : starts) {
            std::vector<std::pair<size_t, uint32_t>> walked;
            rows.forEach(from, c.rows, [&](size_t row, uint32_t element) { walked.emplace_back(row, element); });
            ASSERT_EQ(walked.size(), c.rows - from) << c.name << " from " << from;
            for (size_t k = 0; k < walked.size(); ++k) {
                ASSERT_EQ(walked[k].first, from + k) << c.name << " from " << from;
                ASSERT_EQ(walked[k].second, expected[from + k]) << c.name << " from " << from << " row " << from + k;
            }
        }
    }
}

// One RowIndex is refilled in three forms in turn: identity, an explicit list and a complement.
// Each set call replaces the previous form, so every walk reads only the latest one.
TEST(RowIndex, WalksOfEveryForm)
{
    const auto walk = [](const RowIndex& rows, size_t from, size_t to) {
        std::vector<uint32_t> elements;
        rows.forEach(from, to, [&](size_t, uint32_t element) { elements.push_back(element); });
        return elements;
    };
    RowIndex rows;
    rows.setIdentity(6);
    EXPECT_EQ(walk(rows, 2, 4), (std::vector<uint32_t>{2, 3}));

    // allocate(4) makes room for four rows that the caller writes through rowsToFill(); the walk
    // from row 1 to 4 then returns the last three entries.
    rows.allocate(4);
    uint32_t* out = rows.rowsToFill();
    out[0] = 1;
    out[1] = 5;
    out[2] = 6;
    out[3] = 9;
    EXPECT_EQ(walk(rows, 1, 4), (std::vector<uint32_t>{5, 6, 9}));

    // Eight elements without 0, 3 and 4 leave 1, 2, 5, 6, 7, so rows 1 to 4 are 2, 5, 6, 7. A walk
    // whose start equals its end visits nothing.
    rows.setAllBut(8, {0, 3, 4});
    EXPECT_EQ(walk(rows, 1, 5), (std::vector<uint32_t>{2, 5, 6, 7}));
    EXPECT_EQ(walk(rows, 3, 3), (std::vector<uint32_t>{}));
}

} // namespace
} // namespace Velmora
