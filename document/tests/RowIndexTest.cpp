// Rows listed by the elements left out give the same row to element mapping
// as a plain list of the rows would.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "document/RowIndex.h"

namespace Velmora {
namespace {

TEST(RowIndex, AllButTheElementsLeftOut)
{
    struct Case {
        const char* name;
        size_t elements;
        std::vector<uint32_t> left;
        size_t rows;                                    // expected count
        std::vector<std::pair<size_t, uint32_t>> probes; // expected row -> element
    };
    std::vector<uint32_t> longRun;
    for (uint32_t e = 100; e < 900; ++e)
        longRun.push_back(e);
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
        // Every row, against the elements not left out in order.
        size_t row = 0;
        size_t k = 0;
        for (uint32_t e = 0; e < c.elements; ++e) {
            if (k < c.left.size() && c.left[k] == e) {
                ++k;
                continue;
            }
            ASSERT_EQ(rows[row], e) << c.name << " row " << row;
            ++row;
        }
        EXPECT_EQ(row, c.rows) << c.name;
    }
}

TEST(RowIndex, ClearedAfterAllButItListsAgain)
{
    RowIndex rows;
    rows.setAllBut(10, {2});
    rows.allocate(3);
    uint32_t* out = rows.rowsToFill();
    out[0] = 4;
    out[1] = 7;
    out[2] = 8;
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], 4u);
    EXPECT_EQ(rows[2], 8u);
    rows.setIdentity(5);
    EXPECT_EQ(rows[3], 3u);
}

} // namespace
} // namespace Velmora
