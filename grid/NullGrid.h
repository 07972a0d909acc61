#pragma once
// The grid a view holds before it is given one: one empty table.
#include "grid/Grid.h"

namespace Velmora {

// Named "mock", with one table of no rows and no columns (title "Null Table"),
// which no lookup by name finds.
class NullGrid : public Grid {
public:
    NullGrid();
};

} // namespace Velmora
