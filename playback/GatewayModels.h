#pragma once
// Which gateway models can play back over a serial link, and in which modes.
#include <cstdint>

namespace Velmora {

// What the device-model table says of a model for serial playback in a
// mode: 0 the model is a gateway of the family that plays back over a serial
// link and has the mode; 3 it is not such a gateway (or is not in the
// table); 4 it is, but lacks the mode.
int playbackModeSupport(uint16_t modelId, int mode);

} // namespace Velmora
