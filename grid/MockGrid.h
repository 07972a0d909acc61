#pragma once
// Stand-in grids and tables for tests of the views; nothing in the program uses them.
#include "grid/FallbackGridTable.h"
#include "grid/Grid.h"

namespace Velmora {

// A table of generated cells, the same as a grid's fallback table.
class MockGridTable : public FallbackGridTable {
public:
    using FallbackGridTable::FallbackGridTable;
};

// A grid named "mock" without tables.
class MockGrid : public Grid {
public:
    MockGrid() : Grid("mock") {}
};

} // namespace Velmora
