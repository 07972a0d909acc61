#pragma once
// A grid for tests of the views and panes that need a grid of their own
// without any table in it.
#include "grid/Grid.h"

namespace Velmora {

// A grid named "mock" without tables: every lookup answers with the grid's
// fallback table.
class MockGrid : public Grid {
public:
    MockGrid() : Grid("mock") {}
};

} // namespace Velmora
