#pragma once
#include "grid/MockGrid.h"

namespace Velmora {

// A grid with one empty table, so that a view always holds a grid.
class NullGrid : public MockGrid {
public:
    NullGrid();
};

} // namespace Velmora
