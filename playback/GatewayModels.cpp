/*
 * Answers from the device-model table: 3 for an unknown model or another family, 0 when its
 * operating-mode list holds the mode, else 4.
 */
#include "playback/GatewayModels.h"

#include "protocol/ktf/RenderHelper.h"

namespace Velmora {

int playbackModeSupport(uint16_t modelId, int mode)
{
    const DeviceModelRef model(modelId);
    if (!model.isKnown() || model.operatingModeFamily() != DeviceFamily::SerialPlaybackGateway)
        return 3;
    for (const auto& [supported, name] : model.operatingModes())
        if (supported == mode)
            return 0;
    return 4;
}

} // namespace Velmora
