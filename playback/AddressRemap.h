#pragma once
// Remapping replayed source addresses away from those live devices use.
#include <cstdint>
#include <vector>

#include "playback/BusListener.h"
#include "playback/TqrPlayback.h"

// Moving replayed devices off the addresses that live devices use. The
// logged addresses are taken in ascending order, each once, and 255 is never
// mapped; new addresses come from 0-253, lowest first.
namespace Velmora {

// Maps each logged address that a live device also uses to the lowest
// address that is neither live nor logged. The others keep their addresses.
AddressMap computeSourceAddressRemap(const AddressSet& live, const std::vector<uint8_t>& logged);

// current with entries added for logged addresses that have since appeared
// live; current's entries are kept as they are. A new address is neither
// live nor the address (or current target) of any logged one.
AddressMap updateSourceAddressRemap(const AddressMap& current, const AddressSet& live,
                                    const std::vector<uint8_t>& logged);

// Every logged address to system instance 15.
AddressMap computeSystemInstanceRemap(const std::vector<uint8_t>& logged);

} // namespace Velmora
