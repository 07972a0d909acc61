/*
 * Builds the null grid: named "mock", holding one empty fallback table.
 */
#include "grid/NullGrid.h"

#include "grid/FallbackGridTable.h"

namespace Velmora {

NullGrid::NullGrid() : Grid("mock")
{
    addTable(std::make_shared<FallbackGridTable>(0, 0, "null", "Null Table"));
}

} // namespace Velmora
