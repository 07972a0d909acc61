#include "adapters/Adapters.h"

#include <memory>

#include "adapters/ElementGridFactory.h"
#include "adapters/N2KMsgGridAdapter.h"

namespace Velmora {

namespace {
GridPtr makeN2KGrid(const N2KMsg& message) { return std::make_shared<N2KMsgGridAdapter>(message); }
} // namespace

void registerMessageAdapters()
{
    setN2KMsgGridMaker(&makeN2KGrid);
    setElementGridMaker(&makeElementGrid);
}

} // namespace Velmora
