#pragma once
// Installs the grid makers of this layer into the message classes below it.

namespace Velmora {

// Idempotent and thread-safe; call once before messages are asked for grids.
void registerMessageAdapters();

} // namespace Velmora
