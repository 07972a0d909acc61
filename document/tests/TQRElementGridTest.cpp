#include "document/TQRElement.h"

#include <gtest/gtest.h>

using namespace Velmora;

// This layer's tests register no grid maker: every element still has a grid,
// whose lookups answer the fallback table.
TEST(TQRElementGrid, WithoutAMakerTheGridIsEmptyButPresent)
{
    const uint8_t bytes[] = {0x01, 0xEA, 0x03, 0x00, 0x00};
    const TQRElement element(0, ElementVariant(MV_TQR), false, bytes, sizeof bytes);
    const GridPtr grid = element.makeGrid();
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->tableByName("list")->name(), "Title");
    EXPECT_EQ(grid->tableByName("title")->rowCount(), 1u);
}
