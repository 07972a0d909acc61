#include "playback/GatewayModels.h"

namespace Velmora {

int playbackModeSupport(uint16_t modelId, int mode)
{
    // TEMPORARY until the device-model table lands.
    if (modelId != 0x12)
        return 3;
    return mode == 5 || mode == 6 ? 0 : 4;
}

} // namespace Velmora
