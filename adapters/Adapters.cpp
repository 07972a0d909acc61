/*
 * Hands the N2K and NMEA 0183 grid makers to the message classes through their setters, so those
 * classes can build grids without depending on the adapters.
 */
#include "adapters/Adapters.h"

#include <memory>

#include "adapters/ElementGridFactory.h"
#include "adapters/N183MsgGridAdapter.h"
#include "adapters/N2KMsgGridAdapter.h"

namespace Velmora {

namespace {
GridPtr makeN2KGrid(const N2KMsg& message) { return std::make_shared<N2KMsgGridAdapter>(message); }
} // namespace

void registerMessageAdapters()
{
    setN2KMsgGridMaker(&makeN2KGrid);
    setN183MsgGridMaker(&makeN183MsgGridAdapter);
}

} // namespace Velmora
