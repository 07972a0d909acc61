#pragma once
// Where the document's Playback command opens the Playback dialog. The
// dialog itself plugs in here; until one does, the command says that
// playback is not available.
#include <memory>

#include "protocol/core/Logger.h"

class QWidget;

namespace Velmora {
class TQRDoc;
}

namespace Velmora::Shell {

class IPlaybackLauncher {
public:
    virtual ~IPlaybackLauncher() = default;
    // Runs the modal Playback dialog over the document's rows in view, with
    // the application's message log; returns when the dialog has closed.
    virtual void runPlayback(TQRDoc& doc, LoggerPtr logger, QWidget* parent) = 0;
};

// Says that playback is not available, in an information box.
class PlaybackUnavailable : public IPlaybackLauncher {
public:
    void runPlayback(TQRDoc& doc, LoggerPtr logger, QWidget* parent) override;
};

inline constexpr char kPlaybackUnavailableText[] = "Playback is not available in this build of the program.";

} // namespace Velmora::Shell
